/*
 * Records each child rectangle's anchored position at start, then on late updates rewrites it as
 * the screen point plus that offset.
 */
#include "base/FollowOnScreen.h"

#include "platform/Camera.h"
#include "platform/UI.h"

namespace {
constexpr Vec2 kOffScreen{-100000, -100000};
}

void FollowOnScreen::start() { learnOffsets(); }

void FollowOnScreen::learnOffsets() {
  placed_.clear();
  for (size_t i = 0; i < gameObject()->childCount(); ++i)
    if (auto* rect = gameObject()->child(i)->getComponent<RectTransform>()) {
      // With both anchors at the parent's lower-left corner, anchoredPosition counts from there,
      // as the screen point does.
      rect->anchorMin = rect->anchorMax = {0, 0};
      placed_.push_back({rect, rect->anchoredPosition});
    }
}

Vec2 FollowOnScreen::screenPoint() const {
  const Camera* camera = Camera::main();
  if (!camera) return kOffScreen;
  const Vec3 p = camera->worldToScreenPoint(transform().position());
  if (p.z <= 0) return kOffScreen;
  return {p.x, p.y};
}

void FollowOnScreen::lateUpdate(float) {
  const Vec2 at = screenPoint();
  for (const Placed& p : placed_)
    if (RectTransform* rect = p.rect.get()) rect->anchoredPosition = at + p.offset;
}
