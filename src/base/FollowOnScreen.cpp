/*
 * Places a control's child rectangles on the screen once per frame, after learning their laid-out
 * offsets at the start. Each frame tries the box of the `beside` object first and falls back to
 * the object's own projected point when there is no usable box. Both paths write to the rectangles
 * gathered in `placed_`, so the offsets must be learned before the first placement.
 */
#include "base/FollowOnScreen.h"

#include <algorithm>

#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/UI.h"

namespace {
constexpr Vec2 kOffScreen{-100000, -100000};
}

void FollowOnScreen::start() { learnOffsets(); }

void FollowOnScreen::learnOffsets() {
  // Must not run after a placement: the positions read below would then be screen points, not
  // offsets.
  placed_.clear();
  for (size_t i = 0; i < gameObject()->childCount(); ++i)
    if (auto* rect = gameObject()->child(i)->getComponent<RectTransform>()) {
      // With both anchors in the parent's lower left corner, lateUpdate can write screen points
      // directly.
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

Rect FollowOnScreen::screenBox(const GameObject& obj) {
  const Camera* camera = Camera::main();
  const Collider* solid = nullptr;
  // Spheres are ignored; among several other enabled colliders the last one counts.
  for (const Collider* c : obj.getComponents<Collider>())
    if (c->enabled && c->shape() != Collider::Shape::Sphere) solid = c;
  if (!camera || !solid) return {};
  const Bounds b = solid->bounds();
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the corner: 5 takes max x, min y, max z.
    const Vec3 corner{i & 1 ? b.max().x : b.min().x, i & 2 ? b.max().y : b.min().y, i & 4 ? b.max().z : b.min().z};
    const Vec3 p = camera->worldToScreenPoint(corner);
    if (p.z <= 0) return {};
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Vec2 FollowOnScreen::besideBox(const Rect& box, Vec2 size, Vec2 screen, float bottom) {
  const Vec2 half = size * 0.5f;
  const float minX = half.x + kGap, maxX = screen.x - half.x - kGap;
  const float minY = bottom + half.y + kGap, maxY = screen.y - half.y - kGap;
  // Clamping needs minY <= maxY, so the control must fit between the reserve and the top edge.
  const float midY = std::clamp(box.y + box.height / 2, minY, maxY);
  const float right = box.x + box.width + kGap + half.x, left = box.x - kGap - half.x;
  // Box x 100, width 80, control width 60: 100 + 80 + 14 + 30 = 224.
  if (right <= maxX) return {std::max(right, minX), midY};
  if (left >= minX) return {std::min(left, maxX), midY};
  // A box wider than the screen leaves room only above (or below) it.
  const float above = box.y + box.height + kGap + half.y;
  const float y = above <= maxY ? above : std::max(box.y - kGap - half.y, minY);
  return {std::clamp(box.x + box.width / 2, minX, maxX), std::clamp(y, minY, maxY)};
}

void FollowOnScreen::lateUpdate(float) {
  if (const GameObject* target = beside.get(); target && target->activeInHierarchy()) {
    const Rect box = screenBox(*target);
    if (box.width > 0 || box.height > 0) {
      // The largest width and height among the children stand for the whole control.
      Vec2 size{};
      for (const Placed& p : placed_)
        if (const RectTransform* rect = p.rect.get())
          size = {std::max(size.x, rect->sizeDelta.x), std::max(size.y, rect->sizeDelta.y)};
      const Vec2 screen{static_cast<float>(Screen::width), static_cast<float>(Screen::height)};
      const Vec2 at = besideBox(box, size, screen, bottomReserve);
      for (const Placed& p : placed_)
        if (RectTransform* rect = p.rect.get()) rect->anchoredPosition = at;
      return;
    }
  }
  const Vec2 at = screenPoint();
  for (const Placed& p : placed_)
    if (RectTransform* rect = p.rect.get()) rect->anchoredPosition = at + p.offset;
}
