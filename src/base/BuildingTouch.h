#pragma once
// The touch on a building: a press on the building being placed starts dragging it,
// the release stops the drag or, when nothing is being placed, opens its panel.
#include "platform/GameObject.h"

class BuildingTouch : public Component {
 public:
  KESTRUNE_COMPONENT(BuildingTouch)

  void onMouseDown() override;
  void onMouseUp() override;

 private:
  bool pressOnInterface_ = false;  // the current press went down on the interface
};
