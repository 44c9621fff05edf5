/*
 * Flips the audio mute setting on a press and redraws the button's two looks from it, also at
 * start.
 */
#include "ui/SoundButton.h"

#include "platform/Audio.h"

void SoundButton::start() { showState(); }

void SoundButton::toggle() {
  Audio::setMuted(!Audio::muted());
  showState();
}

void SoundButton::showState() {
  const bool muted = Audio::muted();
  if (GameObject* on = gameObject()->find("On")) on->setActive(!muted);
  if (GameObject* off = gameObject()->find("Off")) off->setActive(muted);
}
