#pragma once
// Small helpers the scene's panels are laid out with.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace ui_layout {

// A rectangle by its bottom-left corner and size, in pixels of the parent.
struct Box {
  float x, y, w, h;
};

// The object's rectangle (added when missing) by anchors, size, pivot and offset.
inline RectTransform* addRect(GameObject& obj, Vec2 anchorMin, Vec2 anchorMax, Vec2 sizeDelta,
                              Vec2 pivot = {0.5f, 0.5f}, Vec2 anchoredPosition = {}) {
  auto* rt = obj.getComponent<RectTransform>();
  if (!rt) rt = obj.addComponent<RectTransform>();
  rt->anchorMin = anchorMin;
  rt->anchorMax = anchorMax;
  rt->sizeDelta = sizeDelta;
  rt->pivot = pivot;
  rt->anchoredPosition = anchoredPosition;
  return rt;
}

// Placed at a box measured from the parent's bottom-left corner.
inline RectTransform* place(GameObject& obj, Box b) {
  return addRect(obj, {0, 0}, {0, 0}, {b.w, b.h}, {0, 0}, {b.x, b.y});
}

// Stretched over the whole parent.
inline RectTransform* fill(GameObject& obj) { return addRect(obj, {0, 0}, {1, 1}, {0, 0}); }

}  // namespace ui_layout
