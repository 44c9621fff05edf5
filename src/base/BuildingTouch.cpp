#include "base/BuildingTouch.h"

#include "army/Sides.h"
#include "base/BuildingsMain.h"
#include "core/Building.h"
#include "core/Main.h"
#include "platform/UI.h"
#include "ui/Training.h"

namespace {

// While the tutorial waits for a tap on the main building only that one reacts.
bool tutorialLetsThrough(const Building* record) {
  Training* tutorial = Training::TR;
  if (!tutorial || tutorial->trainingId != Training::kMainBuildingStep) return true;
  if (!record || record->id != Training::kMainBuildingId) return false;
  tutorial->checkReady();
  return true;
}

}  // namespace

void BuildingTouch::onMouseDown() {
  BuildingsMain* bm = BuildingsMain::BM;
  // A press on a button over the building belongs to the button, also when the button
  // has gone by the time the finger lifts (the confirm tick hides on its own click).
  pressOnInterface_ = UISystem::isPointerOverUI();
  if (!bm || pressOnInterface_ || !bm->buildingMove) return;
  if (bm->selectBuilding == gameObject()) bm->buildingMoveLast = true;
}

void BuildingTouch::onMouseUp() {
  BuildingsMain* bm = BuildingsMain::BM;
  if (!bm || UISystem::isPointerOverUI() || pressOnInterface_) return;
  // Copies of the opponent's buildings never react.
  GameObject* parent = gameObject()->parent();
  if (!parent || parent->name != sides::kOwn) return;
  if (bm->buildingMove && bm->selectBuilding == gameObject()) bm->buildingMoveLast = false;
  const Building* record = gameObject()->getComponent<Building>();
  if (!tutorialLetsThrough(record)) return;
  // The same touch pressed a button over the building: the building ignores it.
  if (Main* main = Main::M; main && main->uiClickCheck) {
    main->timeOutStart();
    return;
  }
  if (!bm->buildingMove && record && !record->enemy) {
    bm->selectBuilding = gameObject();
    bm->buildingView();
  }
}
