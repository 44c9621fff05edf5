#pragma once
// The button that mutes and unmutes the game: a press switches the setting in the
// preferences store; the button shows its child "On" or "Off" by the setting.
#include "platform/GameObject.h"

class SoundButton : public Component {
 public:
  KESTRUNE_COMPONENT(SoundButton)

  void start() override;
  void toggle();
  // Shows the look of the setting as stored.
  void showState();
};
