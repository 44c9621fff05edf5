/*
 * Shows one message at a time on a band, holds it, then fades it out: the static calls work
 * through the instance in N and do nothing without it, while update() ages the message and
 * switches the band off.
 */
#include "ui/Notice.h"

#include <algorithm>

#include "platform/UI.h"
#include "ui/Translate.h"

void Notice::awake() { N = this; }

void Notice::onDestroy() {
  // A later Notice may have taken N over; it must keep it.
  if (N == this) N = nullptr;
}

// A new text replaces the current one and restarts its time.
void Notice::show(const std::string& text) {
  Notice* n = N;
  if (!n || !n->band.get() || !n->line.get()) return;
  n->line.get()->text = text;
  n->age_ = 0;
  n->setAlpha(1);
  n->band.get()->setActive(true);
}

void Notice::showKey(const char* key) { show(Translate::get(key)); }

std::string Notice::shown() {
  const Notice* n = N;
  if (!n || !n->band.get() || !n->band.get()->activeSelf() || !n->line.get()) return {};
  return n->line.get()->text;
}

void Notice::clear() {
  if (Notice* n = N; n && n->band.get()) n->band.get()->setActive(false);
}

void Notice::update(float dt) {
  GameObject* b = band.get();
  if (!b || !b->activeSelf()) return;
  age_ += dt;
  if (age_ >= kHoldSeconds + kFadeSeconds) {
    b->setActive(false);
    return;
  }
  // Halfway through the fade this gives 0.5.
  setAlpha(age_ <= kHoldSeconds ? 1 : 1 - (age_ - kHoldSeconds) / kFadeSeconds);
}

void Notice::setAlpha(float alpha) {
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  if (GameObject* b = band.get())
    if (auto* image = b->getComponent<Image>()) image->color.a = kBandColor.a * alpha;
  if (Text* t = line.get()) t->color.a = kTextColor.a * alpha;
}
