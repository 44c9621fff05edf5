/*
 * Gives a UI button its pressed look and runs the action it is bound to. bind() puts one handler
 * for the press and one for the click on the object's UIButton; the click handler looks the
 * button's action string up in kActions and calls the member method found there. The action
 * methods are thin: they pass the call on to a manager's static instance or to the selected
 * building's component, and skip it when that pointer is null. Some of them also report a tutorial
 * step, and where buying, placing or upgrading is involved the step and the save share one
 * Prefs::Batch.
 */
#include "ui/Buttons.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "army/Laboratory.h"
#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "base/BuildingsMain.h"
#include "core/Main.h"
#include "economy/Production.h"
#include "online/Net.h"
#include "online/NetPhp.h"
#include "online/Top.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "platform/UI.h"
#include "save/DataSave.h"
#include "ui/Training.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

// The handlers a Buttons puts on its UIButton. A copy of a button carries copies of its
// template's handlers; their type lets the copy's own Buttons find and replace them.
struct ButtonsHandler {
  // Looked up again at each call, so a handler whose owner no longer resolves does nothing.
  Ref<Buttons> owner;
  // False for the press handler, true for the click handler.
  bool click = false;
  void operator()() const {
    Buttons* b = owner.get();
    if (!b) return;
    if (click) b->click();
    else b->pointerDown();
  }
};

// target<ButtonsHandler>() is non-null only for a callable of exactly that type, so handlers other
// code put on the button stay. Erasing before adding leaves one ButtonsHandler in the list however
// often bind() runs.
void replaceHandler(std::vector<std::function<void()>>& handlers, ButtonsHandler handler) {
  std::erase_if(handlers, [](const std::function<void()>& fn) { return fn.target<ButtonsHandler>() != nullptr; });
  handlers.emplace_back(handler);
}

BuildingsMain* baseManager() { return BuildingsMain::BM; }

// Null in three cases: no BuildingsMain, nothing selected, or a selected building without a T. One
// test at the caller covers them all.
template <class T>
T* selectedAs() {
  BuildingsMain* bm = BuildingsMain::BM;
  GameObject* selected = bm ? bm->selectBuilding.get() : nullptr;
  return selected ? selected->getComponent<T>() : nullptr;
}

// A step of the tutorial is done.
void reportTutorialStep() {
  if (Training* tutorial = Training::TR) tutorial->checkReady();
}

// An action that saves the base (buying, placing) and the tutorial's step it passes
// land together: a base saved without the step would ask for the same building again.
// An action that returns false was refused: the tutorial stays on its view, since the
// next one would point at a building that is not there.
template <typename Action>
void withTutorialStep(Action action) {
  // Stays empty when there is no store; the action and the tutorial step still run then, just
  // without a batch.
  std::optional<Prefs::Batch> batch;
  if (Prefs* store = PlayerPrefs::store()) batch.emplace(*store);
  bool done = true;
  // The action's return type decides at compile time: a bool result can refuse the step, any other
  // action counts as done.
  if constexpr (std::is_same_v<decltype(action()), bool>) done = action();
  else action();
  // Must come before the commit, or the step would fall outside the batch that holds the action's
  // save.
  if (done) reportTutorialStep();
  if (batch) batch->commit();
}

// The strings are matched exactly against UIButton's action, so an odd spelling such as
// "sessionBattleSearsh" has to stay the same on both sides. Keep the array size equal to the
// number of rows: a size too large would add entries with an empty name and a null method.
constexpr std::array<Buttons::NamedAction, 30> kActions = {{
    {"getTop", &Buttons::getTop},
    {"top", &Buttons::top},
    {"checkReady", &Buttons::checkReady},
    {"setLogin", &Buttons::setLogin},
    {"feedBackGet", &Buttons::feedBackGet},
    {"feedBackSend", &Buttons::feedBackSend},
    {"changeLanguage", &Buttons::changeLanguage},
    {"backToHome", &Buttons::backToHome},
    {"restart", &Buttons::restart},
    {"setReady", &Buttons::setReady},
    {"sessionBattleSearsh", &Buttons::sessionBattleSearsh},
    {"load", &Buttons::load},
    {"save", &Buttons::save},
    {"buildDestroyMy", &Buttons::buildDestroyMy},
    {"movePosition", &Buttons::movePosition},
    {"toAttack", &Buttons::toAttack},
    {"warriorUpdateOk", &Buttons::warriorUpdateOk},
    {"selectWarriorInLaboratory", &Buttons::selectWarriorInLaboratory},
    {"waveStart", &Buttons::waveStart},
    {"buildingUpgradeOk", &Buttons::buildingUpgradeOk},
    {"buildingUpgradeInfo", &Buttons::buildingUpgradeInfo},
    {"productionOn", &Buttons::productionOn},
    {"productionOff", &Buttons::productionOff},
    {"changeProduct", &Buttons::changeProduct},
    {"buildingViewClose", &Buttons::buildingViewClose},
    {"getBuildingsInfo", &Buttons::getBuildingsInfo},
    {"getBuildingInfo", &Buttons::getBuildingInfo},
    {"buildBuilding", &Buttons::buildBuilding},
    {"buildBuildingOk", &Buttons::buildBuildingOk},
    {"getProductionChoise", &Buttons::getProductionChoise},
}};

}  // namespace

// ---------------------------------------------------------------- binding and looks

std::span<const Buttons::NamedAction> Buttons::actions() { return kActions; }

Buttons::Action Buttons::actionNamed(std::string_view name) {
  for (const NamedAction& a : kActions)
    if (a.name == name) return a.method;
  return nullptr;
}

// True means the method was called, not that it had an effect: an action whose manager is null
// still gives true.
bool Buttons::runAction(std::string_view name) {
  Action method = actionNamed(name);
  if (!method) return false;
  (this->*method)();
  return true;
}

UIButton* Buttons::uiButton() const { return gameObject() ? gameObject()->getComponent<UIButton>() : nullptr; }

// A view, not a copy, and the object must exist. The actions turn it into a std::string before
// handing it on.
std::string_view Buttons::ownName() const { return gameObject()->name; }

void Buttons::awake() { bind(); }

void Buttons::bind() {
  UIButton* button = uiButton();
  // Without a UIButton on the object there is nothing to hook, and the component stays idle.
  if (!button) return;
  replaceHandler(button->onPointerDown, ButtonsHandler{Ref<Buttons>(this), false});
  replaceHandler(button->onClick, ButtonsHandler{Ref<Buttons>(this), true});
}

void Buttons::pointerDown() {
  downAnim();
  if (Main* main = Main::M) main->uiClickCheck = true;
}

// The look is restored and the guard's timer started before the action runs, because the action
// may destroy this button. Both also happen for a button with no action.
void Buttons::click() {
  upAnim();
  if (Main* main = Main::M) main->timeOutStart();
  const UIButton* button = uiButton();
  if (!button || button->action.empty()) return;
  // The name is copied: the action may destroy this button.
  const std::string action = button->action;
  // The result is dropped: a name not in the table does nothing.
  runAction(action);
}

// "ui/RedButton" gives "RedButton"; a name without a slash comes back whole, and a null sprite
// gives an empty view. The result points into the sprite's name.
std::string_view Buttons::spriteName(const Sprite* sprite) {
  if (!sprite) return {};
  std::string_view name = sprite->name;
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

void Buttons::downAnim() {
  const UIElements* ui = UIElements::UI;
  // Only the sprite swap needs the Image and UIElements; the move below happens without them.
  if (auto* image = gameObject()->getComponent<Image>(); image && ui) {
    if (spriteName(image->sprite) == "RedButton" && ui->buttonPressRedUI) image->sprite = ui->buttonPressRedUI;
    if (spriteName(image->sprite) == "GreenButton" && ui->buttonPressGreenUI) image->sprite = ui->buttonPressGreenUI;
  }
  // A height of 218.6 moves the button by 17 units, a height of 109.3 by 8.5.
  moveLocalY(-pressOffset(UISystem::rectOf(*gameObject()).height));
  if (Main::M) Main::M->buttonPressCurent = gameObject();
}

// Undoes downAnim, matching on the pressed sprites' names. The move up does not check for an
// earlier press, so each call has to pair with one downAnim or the button drifts from its place.
void Buttons::upAnim() {
  const UIElements* ui = UIElements::UI;
  if (auto* image = gameObject()->getComponent<Image>(); image && ui) {
    if (spriteName(image->sprite) == "RedButtonPress" && ui->buttonRedUI) image->sprite = ui->buttonRedUI;
    if (spriteName(image->sprite) == "GreenButtonPress" && ui->buttonGreenUI) image->sprite = ui->buttonGreenUI;
  }
  // The height is read afresh, so the two moves cancel out as long as it has not changed during
  // the press.
  moveLocalY(pressOffset(UISystem::rectOf(*gameObject()).height));
  if (Main::M) Main::M->buttonPressCurent.reset();
}

// A UI element sits where its RectTransform's anchored position says; anything else
// by its transform.
void Buttons::moveLocalY(float delta) {
  Transform& t = gameObject()->transform;
  auto* rect = gameObject()->getComponent<RectTransform>();
  if (rect) rect->anchoredPosition.y += delta;
  Vec3 p = t.localPosition();
  if (!rect) p.y += delta;
  // The local z is set to 0 on each move, with or without a RectTransform, which is why the
  // position is written back in both cases.
  p.z = 0;
  t.setLocalPosition(p);
}

// ---------------------------------------------------------------- actions

void Buttons::getTop() {
  if (Top* board = Top::TOP) board->getTop(std::string(ownName()));
}

void Buttons::top() {
  if (Top* board = Top::TOP) board->getTop("all");
}

void Buttons::checkReady() { reportTutorialStep(); }

// Passes the button's object itself, not its name; toAttack does the same.
void Buttons::setLogin() {
  if (NetPhp* account = NetPhp::NP) account->setLogin(gameObject());
}

void Buttons::feedBackGet() {
  if (Net* net = Net::N) net->feedBackGet();
}

void Buttons::feedBackSend() {
  if (Net* net = Net::N) net->feedBackSend();
}

void Buttons::changeLanguage() { Translate::changeLanguage(std::string(ownName())); }

void Buttons::backToHome() {
  if (Main* main = Main::M) main->backToHome();
}

void Buttons::restart() {
  if (Main* main = Main::M) main->restart();
}

void Buttons::setReady() {
  if (Net* net = Net::N) net->setReady();
}

void Buttons::sessionBattleSearsh() {
  if (Net* net = Net::N) net->sessionBattleSearsh();
}

void Buttons::load() {
  if (DataSave* save = DataSave::DS) save->load();
}

void Buttons::save() {
  if (DataSave* save = DataSave::DS) save->save();
}

void Buttons::buildDestroyMy() {
  if (BuildingsMain* bm = baseManager()) bm->buildDestroyMy();
}

void Buttons::movePosition() {
  if (BuildingsMain* bm = baseManager()) bm->movePosition();
}

void Buttons::toAttack() {
  if (WarriorMain* army = WarriorMain::WM) army->toAttack(gameObject());
}

// Acts on the building selected in BuildingsMain, so the click has no effect unless that building
// has a Laboratory.
void Buttons::warriorUpdateOk() {
  if (Laboratory* lab = selectedAs<Laboratory>()) lab->updateOk();
}

void Buttons::selectWarriorInLaboratory() {
  if (Laboratory* lab = selectedAs<Laboratory>()) lab->selectWarrior(std::string(ownName()));
}

void Buttons::waveStart() {
  if (Waves* waves = Waves::W) waves->waveSet();
  // Only the wave's own step: a wave must not pass the name step in its place.
  if (Training* tutorial = Training::TR; tutorial && tutorial->trainingId == Training::kWaveStep) reportTutorialStep();
}

void Buttons::buildingUpgradeOk() {
  // The tutorial's step moves on first (as it always has), then the upgrade is made;
  // both, and the game, land together.
  std::optional<Prefs::Batch> batch;
  // Not done through withTutorialStep, which reports the step after the action rather than before
  // it.
  if (Prefs* store = PlayerPrefs::store()) batch.emplace(*store);
  reportTutorialStep();
  if (BuildingsMain* bm = baseManager()) bm->buildingUpgradeOk();
  // Has to stay ahead of the commit to be part of the batch.
  if (DataSave* save = DataSave::DS) save->save();  // the price is paid: keep what it bought
  if (batch) batch->commit();
}

void Buttons::buildingUpgradeInfo() {
  if (BuildingsMain* bm = baseManager()) bm->buildingUpgradeInfo();
  // Reported after the manager's call, so the tutorial's check sees what that call changed.
  reportTutorialStep();
}

void Buttons::productionOn() {
  if (Production* production = selectedAs<Production>()) production->on();
}

void Buttons::productionOff() {
  if (Production* production = selectedAs<Production>()) production->off();
}

void Buttons::changeProduct() {
  if (Production* production = selectedAs<Production>()) production->changeProduct(std::string(ownName()));
}

void Buttons::buildingViewClose() {
  if (BuildingsMain* bm = baseManager()) bm->buildingViewClose();
}

void Buttons::getBuildingsInfo() {
  if (BuildingsMain* bm = baseManager()) bm->getBuildingsInfo();
  reportTutorialStep();
}

void Buttons::getBuildingInfo() {
  if (BuildingsMain* bm = baseManager()) bm->getBuildingInfo(std::string(ownName()));
  reportTutorialStep();
}

void Buttons::buildBuilding() {
  // Without a BuildingsMain the lambda gives true; only a false from buildBuilding holds the
  // tutorial back.
  withTutorialStep([this] {
    BuildingsMain* bm = baseManager();
    return !bm || bm->buildBuilding(std::string(ownName()));
  });
}

void Buttons::buildBuildingOk() {
  // This lambda returns nothing, so the step is reported whenever it has run.
  withTutorialStep([] {
    if (BuildingsMain* bm = baseManager()) bm->buildBuildingOk();
  });
}

void Buttons::getProductionChoise() {
  if (BuildingsMain* bm = baseManager()) bm->getProductionChoise();
}
