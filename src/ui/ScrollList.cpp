/*
 * Scrolls a content rectangle sideways under a held pointer. A press counts only if the element it
 * hits lies inside this object. From then on, each update in which the pointer moved sideways adds
 * that movement to the content's x through scrollTo(), which clamps it with a freshly measured
 * maxScroll().
 */
#include "ui/ScrollList.h"

#include <algorithm>
#include <cmath>

#include "platform/Input.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace {

bool isInside(const GameObject* obj, const GameObject* ancestor) {
  for (; obj; obj = obj->parent())
    if (obj == ancestor) return true;
  return false;
}

}  // namespace

float ScrollList::maxScroll() const {
  const RectTransform* list = content.get();
  if (!list) return 0;
  const Rect window = UISystem::rectOf(*gameObject());
  const GameObject& obj = *list->gameObject();
  // The content's extent is where its last shown entry ends.
  float right = list->screenRect().x;
  for (size_t i = 0; i < obj.childCount(); ++i) {
    const GameObject* child = obj.child(i);
    if (!child->activeSelf() || !child->alive()) continue;
    const Rect r = UISystem::rectOf(*child);
    right = std::max(right, r.x + r.width);
  }
  // Both ends are screen positions, so the present scroll cancels out: content starting at 100
  // with its last entry ending at 900, in a window 500 wide, gives 300.
  return std::max(0.0f, right - list->screenRect().x - window.width);
}

void ScrollList::scrollTo(float x) {
  if (RectTransform* list = content.get()) list->anchoredPosition.x = std::clamp(x, -maxScroll(), 0.0f);
}

void ScrollList::update(float) {
  RectTransform* list = content.get();
  if (!list) return;
  const Vec2 pointer = Input::mousePosition();
  if (Input::getMouseButtonDown(0)) {
    dragging_ = isInside(UISystem::hit(pointer, true), gameObject());
    // startX_ stays put for the threshold test, while lastX_ follows the pointer to give each
    // update's step.
    startX_ = lastX_ = pointer.x;
  }
  if (!Input::getMouseButton(0)) dragging_ = false;
  if (!dragging_ || pointer.x == lastX_) return;
  // A finger that scrolls the list does not also tap the entry it started on.
  if (std::fabs(pointer.x - startX_) > kDragThreshold)
    if (UISystem* ui = world().system<UISystem>()) ui->cancelPress();
  scrollTo(list->anchoredPosition.x + pointer.x - lastX_);
  lastX_ = pointer.x;
}
