#pragma once
// The components of one kind that are enabled on active objects of the scene, in no set
// order, kept as they come and go: a component holds an ActiveList member, adds itself in
// onEnable and leaves in onDisable and onDestroy (activation, deactivation, a move under an
// inactive parent and destruction all come through these). Code that needs them every
// frame reads the list instead of walking every object's components. A copy (instantiate)
// starts unlisted. One destroyed this frame stays listed until the end of the frame.
#include <vector>

template <class T>
class ActiveList {
 public:
  ActiveList() = default;
  ActiveList(const ActiveList&) {}
  ActiveList& operator=(const ActiveList&) { return *this; }
  ~ActiveList() { leave(); }

  static const std::vector<T*>& all() { return items_; }

  void join(T* self) {
    if (index_ >= 0) return;
    index_ = static_cast<int>(items_.size());
    items_.push_back(self);
    slots_.push_back(this);
  }
  void leave() {
    if (index_ < 0) return;
    // The last one takes its place.
    const auto at = static_cast<size_t>(index_);
    items_[at] = items_.back();
    slots_[at] = slots_.back();
    slots_[at]->index_ = index_;
    items_.pop_back();
    slots_.pop_back();
    index_ = -1;
  }

 private:
  int index_ = -1;
  static inline std::vector<T*> items_;
  static inline std::vector<ActiveList*> slots_;
};
