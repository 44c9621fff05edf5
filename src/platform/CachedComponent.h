#pragma once
// A component of an object looked up once and then kept, for code that needs it every
// frame: getComponent<T>() costs a dynamic_cast per component of the object. It gives
// exactly what getComponent<T>() would: components are only ever appended, so the first
// match stays the first until it is removed, and then the cache looks again. A holder
// copied by instantiate carries the template's entry along; the owner test sees that
// and looks again on the copy.
#include "platform/GameObject.h"

template <class T>
class CachedComponent {
 public:
  T* get(const GameObject& owner) const {
    T* found = ref_.get();
    if (found && found->gameObject() == &owner) return found;
    found = owner.getComponent<T>();
    ref_ = found;
    return found;
  }

 private:
  mutable Ref<T> ref_;
};
