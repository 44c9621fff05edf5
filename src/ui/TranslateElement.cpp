/*
 * Looks up the element's text anew on each call and does nothing without a Text beside it.
 */
#include "ui/TranslateElement.h"

#include "platform/UI.h"
#include "ui/Translate.h"

void TranslateElement::refresh() {
  if (Text* text = gameObject() ? gameObject()->getComponent<Text>() : nullptr) text->text = Translate::get(key);
}
