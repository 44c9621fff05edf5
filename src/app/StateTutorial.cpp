// The driver's views of the tutorial and the camera.
#include "app/StateSections.h"
#include "platform/Camera.h"
#include "ui/Training.h"

// Without a Training object the result is an empty object, not a null "training", so a reader has
// to test for the key.
Json tutorialStateSnapshot() {
  Json out = Json::object();
  if (const Training* tr = Training::TR)
    out["training"] = Json{{"trainingId", tr->trainingId}, {"shown", tr->shown()}, {"currentView", tr->currentView()}};
  return out;
}

Json cameraStateSnapshot() {
  Json out = Json::object();
  // A scene with no main camera leaves the key out.
  if (const Camera* camera = Camera::main()) out["camera"] = Json{{"pos", vec(camera->transform().position())}};
  return out;
}
