#pragma once
// A horizontal list wider than its window: a finger that goes down inside the window and
// moves sideways scrolls the list (the content's anchored x), never past either end.
// The build menu is one. Its entries show only within the window.
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/UI.h"

class ScrollList : public ClipWindow {
 public:
  KESTRUNE_COMPONENT(ScrollList)

  Ref<RectTransform> content;  // the list that moves; a child of this window

  void update(float dt) override;

  // How far the content may move left: its width beyond the window's, or 0.
  float maxScroll() const;
  // Sets the content's x, kept between -maxScroll() and 0.
  void scrollTo(float x);

 private:
  static constexpr float kDragThreshold = 12;  // pixels before a press becomes a scroll

  bool dragging_ = false;
  float startX_ = 0;
  float lastX_ = 0;
};
