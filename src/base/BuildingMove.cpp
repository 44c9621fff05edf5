/*
 * Switches BuildingsMain's shared confirm control from "Cansel" to "Ok", whichever collider left;
 * a missing control or child is skipped.
 */
#include "base/BuildingMove.h"

#include "base/BuildingsMain.h"

void BuildingMove::onTriggerExit(Collider&) {
  BuildingsMain* bm = BuildingsMain::BM;
  GameObject* control = bm ? bm->buildingButtons.get() : nullptr;
  if (!control) return;
  if (GameObject* ok = control->find("Ok")) ok->setActive(true);
  if (GameObject* cansel = control->find("Cansel")) cansel->setActive(false);
}
