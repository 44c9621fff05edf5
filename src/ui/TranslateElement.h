#pragma once
// Puts the main text of `key` into the Text element on the same object when the
// element first becomes active. It keeps that text through later language switches;
// the panel texts that must follow a switch are rewritten by Translate itself.
#include <string>

#include "platform/GameObject.h"

class TranslateElement : public Component {
 public:
  KESTRUNE_COMPONENT(TranslateElement)

  std::string key;  // set in the scene: the main-text key of this element's text

  // Before its first frame, so that at scene load the language is settled first.
  void start() override { refresh(); }

  // Writes the text of `key` in the current language into the element's Text.
  void refresh();
};
