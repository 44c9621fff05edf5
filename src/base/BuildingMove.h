#pragma once
// The placement detector on every building template: when something leaves the
// building's trigger volume, the confirm control shows "Ok" again.
#include "platform/GameObject.h"

class BuildingMove : public Component {
 public:
  KESTRUNE_COMPONENT(BuildingMove)

  void onTriggerExit(Collider& other) override;
};
