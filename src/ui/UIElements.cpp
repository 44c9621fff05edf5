/*
 * Publishes the latest awakened instance, and clears that pointer only while it still names the
 * dying one.
 */
#include "ui/UIElements.h"

#include "platform/UI.h"

void UIElements::awake() { UI = this; }

void UIElements::onDestroy() {
  if (UI == this) UI = nullptr;
}

void UIElements::changeMatchButtonActiv(bool state) {
  if (GameObject* button = waveButton.get()) button->setActive(state);
}
