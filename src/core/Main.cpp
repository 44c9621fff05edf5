#include "core/Main.h"

#include "core/Product.h"
#include "platform/Input.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/Buttons.h"
#include "ui/UIElements.h"

namespace {
constexpr double kStartDelay = 1.0;
constexpr double kTapGuard = 0.01;
}  // namespace

void Main::awake() {
  Ref<Main> self(this);
  world().onSceneLoaded([self] {
    if (self) self->OnLoadCallback();
  });
}

void Main::start() { createSingletons(); }

void Main::createSingletons() {
  if (M && M != this) return;  // one controller per scene
  // M first: building the catalogue already asks for the stock rows.
  M = this;
  assembling = std::make_unique<Assembling>();
  storage = std::make_unique<Storage>();
  parade = std::make_unique<Parade>();
}

void Main::releaseSingletons() {
  parade.reset();
  storage.reset();
  assembling.reset();
  M = nullptr;
}

void Main::onDestroy() {
  if (M == this) releaseSingletons();
}

void Main::OnLoadCallback() {
  const bool testStart = test;
  Ref<Main> self(this);
  gameObject()->after(
      kStartDelay,
      [self, testStart] {
        if (!self) return;
        if (testStart) self->startTest();
        else self->startGame();
      },
      testStart ? "startTest" : "start");
}

void Main::startGame() {
  // seam: DataSave::DS->start() restores a saved game; otherwise BuildingBuilder::BB->build
  // lays out the gold warehouse "2" at (6, 0, 0) and the main building "6" at (10, 0, 0)
  // into BuildingsMain::BM->buildings, then getForardPosition(), the preference "start" = 3,
  // storage->plusProduct("0", 1000, true), DataSave::DS->save() unless in a session battle,
  // and lateStart().
}

void Main::startTest() {
  // seam: BuildingBuilder::BB->build of the test base (mortar, gold warehouse, main
  // building, iron warehouse, laboratory, casern, barrack, cannon), getForardPosition(),
  // 1000000 each of "0", "1", "2" with check true, then lateStart().
}

void Main::lateStart() {
  // seam: BuildingsMain::BM->buildingMove = false; BuildingsMain::BM->loadBuildingUI().
}

GameObject* Main::createProductUI(const Product& prouct) {
  UIElements* ui = UIElements::UI;
  if (!ui || !ui->productStorageTemplateUI) return nullptr;
  GameObject* row = world().instantiate(*ui->productStorageTemplateUI, ui->productsParentUI.get());
  if (GameObject* picture = row->child(1))
    if (auto* image = picture->getComponent<Image>())
      if (const Product* entry = Assembling::products.get(prouct.id)) image->sprite = entry->img;
  return row;
}

void Main::timeOutStart() {
  Ref<Main> self(this);
  gameObject()->after(
      kTapGuard,
      [self] {
        if (self) self->uiClickCheck = false;
      },
      "timeOut");
}

void Main::update(float) {
  // A press that slid off its button still springs back when the finger lifts.
  if (!Input::getMouseButtonUp(0) || !buttonPressCurent) return;
  if (auto* button = buttonPressCurent->getComponent<Buttons>()) button->upAnim();
  else buttonPressCurent.reset();
}
