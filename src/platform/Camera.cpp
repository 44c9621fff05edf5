/*
 * Maps screen pixels to world rays and world points back to pixels, both through the tangent of
 * half the vertical field of view and the screen's aspect ratio.
 */
#include "platform/Camera.h"

#include "platform/Input.h"

Ray Camera::screenPointToRay(Vec2 screen) const {
  float w = static_cast<float>(Screen::width), h = static_cast<float>(Screen::height);
  float t = std::tan(fieldOfView * 0.5f * kDeg2Rad);
  Vec3 local{(2 * screen.x / w - 1) * t * (w / h), (2 * screen.y / h - 1) * t, 1};
  Quat rot = transform().rotation();
  Vec3 dir = (rot * local).normalized();
  return {transform().position() + rot * (local * nearClipPlane), dir};
}

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
  float w = static_cast<float>(Screen::width), h = static_cast<float>(Screen::height);
  float t = std::tan(fieldOfView * 0.5f * kDeg2Rad);
  Vec3 local = transform().rotation().inverse() * (world - transform().position());
  // A point level with the camera has no projection, and dividing by its depth would blow up.
  if (std::fabs(local.z) < 1e-6f) return {w / 2, h / 2, 0};
  float nx = local.x / (local.z * t * (w / h)), ny = local.y / (local.z * t);
  return {(nx + 1) * 0.5f * w, (ny + 1) * 0.5f * h, local.z};
}
