#pragma once
// A short line that fades: how the game answers an action it refuses ("Not enough gold"),
// or tells what happened while the player was away. It sits on a canvas of its own over
// everything else (the tutorial included), takes no touches, and shows one line at a time:
// a new line replaces the one shown and starts its time again.
//
// Scene: the canvas "NoticeCanvas" carries the Notice; its child "Notice" (a dark band,
// hidden while nothing is said) holds the Text "Text". The driver's "ui" reply lists both
// while a line shows.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

class Notice : public Component {
 public:
  KESTRUNE_COMPONENT(Notice)

  static inline Notice* N = nullptr;

  static constexpr const char* kCanvas = "NoticeCanvas";
  static constexpr const char* kBand = "Notice";
  static constexpr int kSortingOrder = 10;     // over the tutorial's canvas
  static constexpr float kHoldSeconds = 2.0f;  // fully shown, in game time
  static constexpr float kFadeSeconds = 1.0f;  // then fading out, then hidden
  static constexpr Color kBandColor{0.08f, 0.08f, 0.1f, 0.92f};
  static constexpr Color kTextColor{1, 0.93f, 0.8f, 1};

  // Shows `text` as it stands: it is already in the player's language, and colour tags in
  // it take effect (pass another player's words through Text::withoutTags). Without a
  // Notice in the scene (a test without the interface) nothing happens.
  static void show(const std::string& text);
  // Shows the main text of a translation key in the current language.
  static void showKey(const char* key);
  // The line shown now; empty when none.
  static std::string shown();
  // Hides the line at once (a new game, the match's end panel).
  static void clear();

  void awake() override;
  void onDestroy() override;
  void update(float dt) override;

  // The band and its text, set by the scene.
  Ref<GameObject> band;
  Ref<Text> line;

 private:
  void setAlpha(float alpha);
  float age_ = 0;
};
