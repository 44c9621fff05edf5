#include "ui/CameraControl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/BuildingsMain.h"
#include "base/Field.h"
#include "online/Net.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/UI.h"
#include "ui/Training.h"

namespace {
constexpr int kPrimary = 0;
constexpr int kSecondary = 1;

// The first steps of the tutorial keep the camera still.
bool tutorialHoldsCamera() {
  const Training* tutorial = Training::TR;
  return tutorial && tutorial->trainingId < CameraControl::kFirstFreeTutorialStep;
}
}  // namespace

namespace {

// Every corner of the solid boxes of the buildings framed.
void addCorners(const OrderedMap<Ref<GameObject>>& registry, std::vector<Vec3>& out) {
  for (const auto& [name, ref] : registry) {
    const GameObject* b = ref.get();
    if (!b || !b->activeInHierarchy()) continue;
    for (const Collider* c : b->getComponents<Collider>()) {
      if (!c->enabled || c->shape() == Collider::Shape::Sphere) continue;
      const Bounds box = c->bounds();
      for (int i = 0; i < 8; ++i)
        out.push_back(
            {i & 1 ? box.max().x : box.min().x, i & 2 ? box.max().y : box.min().y, i & 4 ? box.max().z : box.min().z});
      break;
    }
  }
}

struct Span {
  bool seen = true;  // every point in front of the camera
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};

Span spanOf(const Camera& camera, const std::vector<Vec3>& points) {
  Span s;
  for (const Vec3& p : points) {
    const Vec3 q = camera.worldToScreenPoint(p);
    if (q.z <= 0) s.seen = false;
    s.x0 = std::min(s.x0, q.x), s.x1 = std::max(s.x1, q.x), s.y0 = std::min(s.y0, q.y), s.y1 = std::max(s.y1, q.y);
  }
  return s;
}

}  // namespace

namespace {

std::vector<Vec3> framedPoints() {
  std::vector<Vec3> points;
  if (const BuildingsMain* bm = BuildingsMain::BM) {
    addCorners(bm->buildings, points);
    if (Net::matchRunning()) addCorners(bm->buildingsEnemy, points);
  }
  return points;
}

bool inBand(const Span& span) {
  return span.seen && span.y0 >= CameraControl::kBandBottom && span.y1 <= CameraControl::kBandTop &&
         span.x0 >= CameraControl::kBandSide && span.x1 <= static_cast<float>(Screen::width) - CameraControl::kBandSide;
}

}  // namespace

bool CameraControl::framed() const {
  const Camera* camera = gameObject()->getComponent<Camera>();
  const std::vector<Vec3> points = framedPoints();
  return camera && !points.empty() && inBand(spanOf(*camera, points));
}

// A base laid out at start (a saved one may be larger than the view) is fitted once, only
// when it does not show whole already.
void CameraControl::fitOnStart(float dt) {
  if (startFitLeft_ == 0 || tutorialHoldsCamera()) return;
  const BuildingsMain* bm = BuildingsMain::BM;
  if (!bm || bm->buildings.empty()) return;
  if (startFitLeft_ < 0) startFitLeft_ = kStartFitSeconds;
  startFitLeft_ = std::max(0.0f, startFitLeft_ - dt);
  if (!playerMoved_ && !drag && !framed()) frame();
}

bool CameraControl::frame() {
  GameObject* rig = gameObject()->parent();
  Camera* camera = gameObject()->getComponent<Camera>();
  if (!rig || !camera) return false;
  const std::vector<Vec3> points = framedPoints();
  if (points.empty()) return false;
  const Vec3 was = rig->transform.position();
  const Vec3 back = camera->transform().forward() * -1.0f;
  const float bandMiddle = (kBandBottom + kBandTop) / 2;
  // The rig at its own height, moved along the field by s and back from it by t.
  auto at = [&](float s, float t) { return Vec3{was.x, field::kRigNear.y, s} + back * t; };
  auto middleAt = [&](float s, float t) {
    rig->transform.setPosition(at(s, t));
    const Span span = spanOf(*camera, points);
    return (span.y0 + span.y1) / 2;
  };
  // The rig stays on its side of every point, so that all of them are before the camera;
  // there the bases' middle moves monotonically on the screen as the rig moves.
  float minZ = 1e9f, maxZ = -1e9f;
  for (const Vec3& p : points) minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
  const bool looksUpTheField = camera->transform().forward().z > 0;
  for (float t = 0; t <= kMaxBack; t += 0.5f) {
    float lo = looksUpTheField ? minZ - 80 : maxZ + 1, hi = looksUpTheField ? minZ - 1 : maxZ + 80;
    const bool upAsRigGoes = middleAt(hi, t) > middleAt(lo, t);
    for (int i = 0; i < 40; ++i) {
      const float mid = (lo + hi) / 2;
      if ((middleAt(mid, t) < bandMiddle) == upAsRigGoes) lo = mid;
      else hi = mid;
    }
    rig->transform.setPosition(at((lo + hi) / 2, t));
    if (inBand(spanOf(*camera, points))) {
      playerMoved_ = false;
      return true;
    }
  }
  rig->transform.setPosition(was);
  return false;
}

void CameraControl::zoom(float notches) {
  GameObject* rig = gameObject()->parent();
  if (!rig) return;
  const Vec3 back = transform().forward() * -1.0f;
  if (back.y <= 1e-3f) return;
  const Vec3 at = rig->transform.position();
  const float was = std::max(0.0f, (at.y - field::kRigNear.y) / back.y);
  const float now = std::clamp(was - notches * kZoomStep, 0.0f, kMaxBack);
  rig->transform.setPosition(at + back * (now - was));
  playerMoved_ = true;
}

void CameraControl::watchMatch() {
  const bool inMatch = Net::matchRunning();
  const BuildingsMain* bm = BuildingsMain::BM;
  const size_t copies = bm ? bm->buildingsEnemy.size() : 0;
  if (inMatch && !wasInMatch_) playerMoved_ = false;
  // The opponent's base arrives a copy at a time: framed again as it grows, until the
  // player moves the camera.
  if (inMatch && copies != framedCopies_ && !playerMoved_ && !drag) {
    framedCopies_ = copies;
    frame();
  }
  if (!inMatch) framedCopies_ = 0;
  wasInMatch_ = inMatch;
}

void CameraControl::watchDoubleTap(float dt) {
  sinceTap_ += dt;
  if (Input::getMouseButtonDown(kPrimary)) pressAt_ = Input::mousePosition();
  if (!Input::getMouseButtonUp(kPrimary)) return;
  const Vec2 p = Input::mousePosition();
  const Vec2 d = p - pressAt_;
  // A tap: released where it went down, on the field.
  if (std::hypot(d.x, d.y) > kDoubleTapPixels || pressBlocked()) return;
  const Vec2 e = p - lastTap_;
  if (sinceTap_ <= kDoubleTapSeconds && std::hypot(e.x, e.y) <= kDoubleTapPixels) {
    sinceTap_ = 1e9f;
    frame();
    return;
  }
  sinceTap_ = 0;
  lastTap_ = p;
}

// A second finger with the first: the change of their distance zooms as the wheel does.
void CameraControl::watchPinch() {
  if (!Input::getMouseButton(kPrimary) || !Input::secondTouch() || pressTaken_ || tutorialHoldsCamera()) {
    pinchApart_ = 0;
    return;
  }
  drag = false;
  const Vec2 d = Input::mousePosition() - Input::secondTouchPosition();
  const float apart = std::hypot(d.x, d.y);
  if (pinchApart_ > 0 && apart != pinchApart_) zoom((apart - pinchApart_) / kPinchPixelsPerNotch);
  pinchApart_ = std::max(apart, 1e-3f);
}

Vec3 CameraControl::rayOrigin() {
  Camera* camera = Camera::main();
  return camera ? camera->screenPointToRay(Input::mousePosition()).origin : Vec3{};
}

bool CameraControl::pressBlocked() {
  if (UISystem::isPointerOverUI()) return true;
  if (BuildingsMain* bm = BuildingsMain::BM;
      bm && (bm->buildingMoveLast || bm->placedBuildingUnder(Input::mousePosition())))
    return true;
  return tutorialHoldsCamera();
}

void CameraControl::update(float dt) {
  GameObject* rig = gameObject()->parent();
  fitOnStart(dt);
  watchMatch();
  watchDoubleTap(dt);
  if (const float w = Input::wheel(); w != 0 && !UISystem::isPointerOverUI() && !tutorialHoldsCamera()) zoom(w);
  if (Input::getMouseButtonDown(kPrimary)) {
    pressTaken_ = pressBlocked();
    if (pressTaken_) return;
    startpoint = rayOrigin();
    drag = true;
  }
  if (Input::getMouseButtonUp(kPrimary)) drag = false;
  watchPinch();
  if (Input::getMouseButtonDown(kSecondary)) startAngle = rayOrigin().x;
  if (Input::getMouseButtonUp(kSecondary)) rotate = false;
  if (!rig) return;
  if (drag) {
    endpoint = rayOrigin();
    Vec3 at = rig->transform.position();
    // Taken back from the field (the wheel, a framing), the rig's limits move back with it.
    const Vec3 back = transform().forward() * -1.0f;
    const float shift = back.y > 1e-3f ? back.z * std::max(0.0f, (at.y - field::kRigNear.y) / back.y) : 0;
    const float z = std::clamp(at.z + (startpoint.y - endpoint.y) * kDragSpeed, kMinZ + std::min(0.0f, shift),
                               kMaxZ + std::max(0.0f, shift));
    if (std::fabs(z - at.z) > 1e-4f) playerMoved_ = true;
    rig->transform.setPosition({at.x, at.y, z});
    startpoint = rayOrigin();
  }
  if (rotate) {
    endAngle = rayOrigin().x;
    Vec3 e = rig->transform.eulerAngles();
    rig->transform.setEulerAngles({e.x, (startAngle - endAngle) * kRotateSpeed, e.z});
  }
}
