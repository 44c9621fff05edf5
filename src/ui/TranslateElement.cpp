/*
 * Keeps a list of the enabled elements, each held once, so that a language switch can rewrite them
 * all.
 */
#include "ui/TranslateElement.h"

#include <algorithm>

#include "platform/UI.h"
#include "ui/Translate.h"

void TranslateElement::refresh() {
  // Without an object or a Text on it, nothing is written.
  if (Text* text = gameObject() ? gameObject()->getComponent<Text>() : nullptr) text->text = Translate::get(key);
}

void TranslateElement::onEnable() {
  if (std::find(active_.begin(), active_.end(), this) == active_.end()) active_.push_back(this);
  refresh();
}

void TranslateElement::onDisable() { std::erase(active_, this); }

void TranslateElement::refreshAll() {
  for (TranslateElement* element : active_) element->refresh();
}
