#pragma once
// A short line in the window that fades: why a tap did nothing, or what happened while
// the player looked away. One line at a time; a new one replaces the old.
#include <string>

#include "platform/GameObject.h"

class Text;

class Notice : public Component {
 public:
  KESTRUNE_COMPONENT(Notice)

  static inline Notice* N = nullptr;
  static constexpr float kShownFor = 3;  // seconds, the last of them fading
  static constexpr float kFade = 1;

  Ref<Text> line;  // the text element, hidden while nothing is said

  // Shows the line; nothing without a notice in the scene.
  static void show(const std::string& text);
  // What the line says now, empty once it has faded.
  static std::string shownText();

  void awake() override;
  void onDestroy() override;
  void update(float dt) override;

 private:
  float left_ = 0;
};
