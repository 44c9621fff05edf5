/*
 * Finds its target by scene path on each placement and moves its own rectangle above it, centred.
 * Enabling places it once straight away, and lateUpdate then repeats the placement, so the pointer
 * follows a target that moves or is replaced.
 */
#include "ui/PointAtElement.h"

#include <algorithm>

#include "platform/UI.h"
#include "platform/World.h"
#include "ui/ScrollList.h"

void PointAtElement::onEnable() {
  if (gameObject()->inScene()) {
    UISystem::layout(world());  // the element where it is now (a list scrolled this frame)
    place();
  }
}

void PointAtElement::lateUpdate(float) { place(); }

bool PointAtElement::place() {
  auto* rect = gameObject()->getComponent<RectTransform>();
  GameObject* target = preferredPath.empty() ? nullptr : world().find(preferredPath);
  // A preferred element that is missing or hidden gives way to the ordinary target, so the pointer
  // returns there once the confirmation closes.
  if (!target || !target->activeInHierarchy()) target = world().find(targetPath);
  if (!rect || !target || !target->activeInHierarchy()) return false;
  const Rect r = UISystem::rectOf(*target);
  float centre = r.x + r.width / 2;
  // Over the part of the element the list's window shows.
  for (const GameObject* o = target->parent(); o; o = o->parent())
    if (o->getComponent<ScrollList>()) {
      const Rect window = UISystem::rectOf(*o);
      centre = std::clamp(centre, window.x + rect->sizeDelta.x / 2, window.x + window.width - rect->sizeDelta.x / 2);
    }
  rect->anchorMin = rect->anchorMax = rect->pivot = {0, 0};
  // With anchors and pivot at the lower left, this is the pointer's lower left corner: an element
  // at x 100, 80 wide, has its centre at 140, so a pointer 40 wide starts at 120.
  rect->anchoredPosition = {centre - rect->sizeDelta.x / 2, r.y + r.height + gap};
  return true;
}
