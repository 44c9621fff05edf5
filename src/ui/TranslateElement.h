#pragma once
// Keeps the Text element on the same object in the current language: the main text of
// `key` is written when the element becomes active and again on every language switch,
// so a static label never stays in the language it was made in.
#include <string>
#include <vector>

#include "platform/GameObject.h"

class TranslateElement : public Component {
 public:
  KESTRUNE_COMPONENT(TranslateElement)

  std::string key;  // set in the scene: the main-text key of this element's text

  // Before its first frame, so that at scene load the language is settled first.
  void start() override { refresh(); }
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override { onDisable(); }

  // Writes the text of `key` in the current language into the element's Text.
  void refresh();
  // Rewrites every active element (a language switch); hidden ones catch up when shown.
  static void refreshAll();

 private:
  static inline std::vector<TranslateElement*> active_;
};
