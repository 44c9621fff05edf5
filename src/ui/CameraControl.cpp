#include "ui/CameraControl.h"

#include <algorithm>

#include "base/BuildingsMain.h"
#include "platform/Camera.h"
#include "platform/Input.h"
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

void CameraControl::update(float) {
  GameObject* rig = gameObject()->parent();
  if (Input::getMouseButtonDown(kPrimary)) {
    if (pressBlocked()) return;
    startpoint = rayOrigin();
    drag = true;
  }
  if (Input::getMouseButtonUp(kPrimary)) drag = false;
  if (Input::getMouseButtonDown(kSecondary)) startAngle = rayOrigin().x;
  if (Input::getMouseButtonUp(kSecondary)) rotate = false;
  if (!rig) return;
  if (drag) {
    endpoint = rayOrigin();
    Vec3 at = rig->transform.position();
    const float z = std::clamp(at.z + (startpoint.y - endpoint.y) * kDragSpeed, kMinZ, kMaxZ);
    rig->transform.setPosition({at.x, at.y, z});
    startpoint = rayOrigin();
  }
  if (rotate) {
    endAngle = rayOrigin().x;
    Vec3 e = rig->transform.eulerAngles();
    rig->transform.setEulerAngles({e.x, (startAngle - endAngle) * kRotateSpeed, e.z});
  }
}
