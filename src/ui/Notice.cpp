#include "ui/Notice.h"

#include <algorithm>

#include "platform/UI.h"

void Notice::awake() {
  if (!N) N = this;
}

void Notice::onDestroy() {
  if (N == this) N = nullptr;
}

void Notice::show(const std::string& text) {
  Notice* notice = N;
  Text* shown = notice ? notice->line.get() : nullptr;
  if (!shown) return;
  shown->text = text;
  shown->color.a = 1;
  shown->gameObject()->setActive(true);
  notice->left_ = kShownFor;
}

std::string Notice::shownText() {
  const Text* shown = N ? N->line.get() : nullptr;
  return shown && shown->gameObject()->activeSelf() ? shown->text : std::string();
}

void Notice::update(float dt) {
  if (left_ <= 0) return;
  Text* shown = line.get();
  left_ -= dt;
  if (!shown) return;
  if (left_ <= 0) {
    shown->gameObject()->setActive(false);
    return;
  }
  shown->color.a = std::min(1.0f, left_ / kFade);
}
