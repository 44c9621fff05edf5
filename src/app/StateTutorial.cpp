// The driver's view of the tutorial.
#include "app/StateSections.h"
#include "ui/Training.h"

Json tutorialStateSnapshot() {
  Json out = Json::object();
  if (const Training* tr = Training::TR)
    out["training"] = Json{{"trainingId", tr->trainingId}, {"shown", tr->shown()}, {"currentView", tr->currentView()}};
  return out;
}
