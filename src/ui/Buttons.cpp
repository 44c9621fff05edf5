#include "ui/Buttons.h"

#include "core/Main.h"
#include "platform/UI.h"
#include "ui/UIElements.h"

std::string_view Buttons::spriteName(const Sprite* sprite) {
  if (!sprite) return {};
  std::string_view name = sprite->name;
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

void Buttons::upAnim() {
  const UIElements* ui = UIElements::UI;
  if (auto* image = gameObject()->getComponent<Image>(); image && ui) {
    if (spriteName(image->sprite) == "RedButtonPress" && ui->buttonRedUI) image->sprite = ui->buttonRedUI;
    if (spriteName(image->sprite) == "GreenButtonPress" && ui->buttonGreenUI) image->sprite = ui->buttonGreenUI;
  }
  moveLocalY(pressOffset(UISystem::rectOf(*gameObject()).height));
  if (Main::M) Main::M->buttonPressCurent.reset();
}

// A UI element sits where its RectTransform's anchored position says; anything else
// by its transform.
void Buttons::moveLocalY(float delta) {
  Transform& t = gameObject()->transform;
  if (auto* rect = gameObject()->getComponent<RectTransform>()) rect->anchoredPosition.y += delta;
  else t.localPosition.y += delta;
  t.localPosition.z = 0;
}
