#pragma once
// The component on every UI button: its pressed look, and the action it is bound to.
#include <string_view>

#include "platform/GameObject.h"

struct Sprite;

class Buttons : public Component {
 public:
  KESTRUNE_COMPONENT(Buttons)

  // Gives the button back its released look: a pressed red or green sprite turns back
  // into the plain one, and the button moves up by the amount a press moves it down.
  // The button is no longer the one held (Main::buttonPressCurent).
  void upAnim();

  // How far a press moves a button of rectangle height h.
  static float pressOffset(float h) { return h / 218.6f * 0.17f * 100; }
  // A sprite's own name: the last part of its resource path.
  static std::string_view spriteName(const Sprite* sprite);

 private:
  void moveLocalY(float delta);
};
