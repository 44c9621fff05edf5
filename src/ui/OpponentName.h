#pragma once
// The opponent's name over their base while a match runs: a line on a canvas of its own,
// placed each frame just above what the screen shows of the opponent's buildings and kept
// within the band the framed bases keep to. Hidden without a name or without a copy on
// screen.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

class OpponentName : public Component {
 public:
  KESTRUNE_COMPONENT(OpponentName)

  Ref<GameObject> label;             // the line (a Text), anchored at the canvas's lower left
  static constexpr float kGap = 10;  // between the top of the base and the line

  void lateUpdate(float dt) override;

 private:
  std::string shownFor_;  // the name the line was last made from
};
