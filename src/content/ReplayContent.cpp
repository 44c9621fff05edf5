/*
 * Builds the button hidden, then polls the game state on update to toggle it; a click only raises
 * a static flag, which stays up until takeRequest collects and clears it.
 */
#include "content/ReplayContent.h"

#include "army/Waves.h"
#include "content/UiLayout.h"
#include "core/Match.h"
#include "platform/UI.h"
#include "ui/Buttons.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

using namespace ui_layout;

bool ReplayButton::takeRequest() {
  const bool was = requested_;
  requested_ = false;
  return was;
}

void ReplayButton::press() {
  if (available) requested_ = true;
}

void ReplayButton::update(float) {
  GameObject* b = button.get();
  if (!b) return;
  // A null Waves::W counts as no wave.
  const bool wave = Waves::W && (Waves::W->waveStart || Waves::W->waveEndSpawn);
  const bool shown = available && !wave && !Match::running();
  if (b->activeSelf() != shown) b->setActive(shown);
  // A language change while the button is hidden is picked up on its next showing.
  if (shown && shownLanguage_ != Translate::LG) {
    shownLanguage_ = Translate::LG;
    if (GameObject* label = b->find("Text"))
      if (Text* t = label->getComponent<Text>()) t->text = Translate::LG == Translate::kRussian ? "ПОВТОР" : "REPLAY";
  }
}

void buildReplayButton(World& world, UIElements& ui) {
  GameObject* all = ui.AllPanel.get();
  if (!all) return;
  // Under the column of small buttons at the top right.
  GameObject* b = world.createObject(ReplayButton::kName, all);
  // Spans x 500 to 710, leaving 10 units to the right edge of the 720-wide layout.
  place(*b, {500, 790, 210, 50});
  b->addComponent<Image>()->sprite = world.sprite("img/UI/GreenButton");
  b->addComponent<UIButton>();
  b->addComponent<Buttons>();
  GameObject* label = world.createObject("Text", b);
  fill(*label);
  auto* t = label->addComponent<Text>();
  t->text = "REPLAY";
  t->fontSize = 26;
  b->setActive(false);

  // Kept off the button itself, so hiding the button does not deactivate the component that must
  // show it again.
  auto* shower = world.createObject("ReplayButton")->addComponent<ReplayButton>();
  shower->button = b;
  b->getComponent<UIButton>()->onClick.emplace_back([ref = Ref<ReplayButton>(shower)] {
    if (ReplayButton* r = ref.get()) r->press();
  });
}
