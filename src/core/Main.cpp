#include "core/Main.h"

#include <optional>

#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Match.h"
#include "core/Product.h"
#include "platform/Audio.h"
#include "platform/Input.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "save/DataSave.h"
#include "ui/TranslateElement.h"
#include "ui/UIElements.h"

namespace {
constexpr double kStartDelay = 1.0;
constexpr double kTapGuard = 0.01;

// Accepts null, so callers can pass the result of a failed lookup straight in.
void setActive(GameObject* obj, bool on) {
  if (obj) obj->setActive(on);
}
void setActive(const Ref<GameObject>& ref, bool on) { setActive(ref.get(), on); }
}  // namespace

// The new base, and the large base of the test start, in the order they are built.
const Main::StartBuilding Main::kNewBase[] = {{"2", {6, 0, 0}}, {"6", {10, 0, 0}}};
const Main::StartBuilding Main::kTestBase[] = {
    {"3", {8, 0, 0}},  {"2", {6, 0, 0}}, {"6", {10, 0, 0}}, {"7", {2, 0, 2}},
    {"8", {2, 0, -2}}, {"4", {8, 0, 6}}, {"5", {14, 0, 0}}, {"9", {14, 0, 6}},
};

void Main::awake() {
  // The callback can outlive this controller, so it holds a Ref and tests it instead of capturing
  // a bare this.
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
  housing_ = std::make_unique<Parade>();
  parade = housing_.get();
}

// Undoes createSingletons in reverse. The plain parade pointer is cleared before its owner frees
// the object, and M goes last, so it still points here while the others are destroyed.
void Main::releaseSingletons() {
  parade = nullptr;
  housing_.reset();
  storage.reset();
  assembling.reset();
  M = nullptr;
}

void Main::onDestroy() {
  if (M == this) releaseSingletons();
}

void Main::OnLoadCallback() {
  // Read once now, so the branch taken later matches the name the timer is registered under.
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
  if (DataSave* save = DataSave::DS; save && save->startGame()) {
    gameStarted = true;
    Match::baseLaidOut();
    return;
  }
  // At most one base: a start that finds one standing (a launch whose restore failed
  // after an earlier start) clears it first.
  if (BuildingsMain* bm = BuildingsMain::BM; bm && !bm->buildings.empty())
    if (DataSave* save = DataSave::DS) save->resetAllData();
  layOut(kNewBase);
  gameStarted = true;
  if (BuildingsMain* bm = BuildingsMain::BM) bm->getForardPosition();
  {
    // "start" and the first save land together: a crash between them would leave a
    // saved game marked as there with no base in it.
    std::optional<Prefs::Batch> batch;
    if (Prefs* store = PlayerPrefs::store()) batch.emplace(*store);
    PlayerPrefs::setInt("start", 3);
    if (storage) storage->plusProduct("0", 1000, true);  // beyond the warehouse's capacity
    if (!Match::sessionBattle())
      if (DataSave* save = DataSave::DS) save->save();
    if (batch) batch->commit();
  }
  lateStart();
  Match::baseLaidOut();
}

void Main::startTest() {
  layOut(kTestBase);
  gameStarted = true;
  if (BuildingsMain* bm = BuildingsMain::BM) bm->getForardPosition();
  // Product "2" has no warehouse: its credit changes nothing.
  if (storage)
    for (const char* id : {"0", "1", "2"}) storage->plusProduct(id, 1000000, true);
  lateStart();
  Match::baseLaidOut();
}

void Main::layOut(std::span<const StartBuilding> base) {
  BuildingBuilder* builder = BuildingBuilder::BB;
  BuildingsMain* bm = BuildingsMain::BM;
  if (!builder || !bm) return;
  for (const StartBuilding& b : base) {
    // The key is taken before build is called, so it is the count as it was without this building.
    // A failed build adds no entry.
    const std::string key = std::to_string(builder->buildingsCount);
    GameObject* obj = builder->build(b.id, BuildingBuilder::kOwnSide, b.position, "", BuildingBuilder::kDataHp,
                                     BuildingBuilder::kFromCatalogue);
    if (obj) bm->buildings.set(key, obj);
  }
}

void Main::lateStart() {
  BuildingsMain* bm = BuildingsMain::BM;
  if (!bm) return;
  bm->buildingMove = false;
  bm->loadBuildingUI();
}

void Main::endMatch(bool checkWin) {
  UIElements* ui = UIElements::UI;
  setActive(ui ? ui->endMatchPanel : Ref<GameObject>(), true);
  setActive(ui ? ui->AllPanel : Ref<GameObject>(), false);
  if (BuildingsMain* bm = BuildingsMain::BM) bm->outInMatch();
  GameObject* panel = ui ? ui->endMatchPanel.get() : nullptr;
  setActive(panel ? panel->find(checkWin ? "Lose" : "Win") : nullptr, false);
  setActive(panel ? panel->find(checkWin ? "Win" : "Lose") : nullptr, true);
  Audio::play(checkWin ? kWinSound : kLoseSound);
  // What the match brought or cost, said under the result.
  if (Text* result = ui ? ui->resultText.get() : nullptr)
    if (auto* words = result->gameObject()->getComponent<TranslateElement>()) {
      const bool session = Match::sessionBattle();
      words->key = checkWin ? (session ? "resultWinSession" : "resultWinReady")
                            : (session ? "resultLoseSession" : "resultLoseReady");
      words->refresh();
    }
  if (checkWin) {
    Match::reportResult(0, "session");
  } else if (!Match::sessionBattle()) {
    // Losing a ready match costs the saved game.
    if (DataSave* save = DataSave::DS) save->restart();
  }
  Match::markEnded();
  if (ui) ui->changeMatchButtonActiv(true);
}

void Main::backToHome() {
  if (Match::sessionBattleKind())
    if (DataSave* save = DataSave::DS) save->load();
  showBase();
  Match::leave();
}

void Main::restart() {
  if (DataSave* save = DataSave::DS) {
    if (Match::sessionBattle()) save->load();
    else save->restart();
  }
  showBase();
  Match::forgetKind();
}

void Main::leaveMatch() {
  if (BuildingsMain* bm = BuildingsMain::BM) bm->outInMatch();
  backToHome();
  if (UIElements* ui = UIElements::UI) ui->changeMatchButtonActiv(true);
}

// The end panel goes, the base interface comes back.
void Main::showBase() {
  UIElements* ui = UIElements::UI;
  if (!ui) return;
  setActive(ui->endMatchPanel, false);
  setActive(ui->AllPanel, true);
}

// Runs while the catalogue is still being filled, which works because assembliProducts enters the
// product and its picture first. The row is returned so that the caller can pick out its slider
// and count.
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
  // An object without a HeldButton has no animation to play, so the reference is dropped;
  // otherwise each later release would examine it again.
  if (auto* button = buttonPressCurent->getComponent<HeldButton>()) button->upAnim();
  else buttonPressCurent.reset();
}
