#include "ui/Training.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/BuildingsMain.h"
#include "core/Main.h"
#include "economy/Storage.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "save/DataSave.h"
#include "save/SaveNotices.h"
#include "ui/ScrollList.h"
#include "ui/Translate.h"

namespace {

constexpr std::array<int, Training::kSteps> kCountViews = {3, 3, 3, 3, 3, 2, 3, 0, 0, 0, 0};

// Where the tutorial puts the building of each building step.
constexpr Vec3 kGoldMineSpot{8, 0, 0};
constexpr Vec3 kIronMineSpot{8, 0, 2};
constexpr Vec3 kIronWarehouseSpot{6, 0, 2};
constexpr Vec3 kCasernSpot{10, 0, 2};
constexpr Vec3 kBarrackSpot{6, 0, 4};
constexpr Vec3 kCannonSpot{8, 0, 6};
// The build menu's entries of the buildings the steps buy, by catalogue id. The menu is
// scrolled to bring the step's entry into its window (fixed offsets would depend on the
// size of the entries).
constexpr const char* kIronWarehouse = "7";
constexpr const char* kCasern = "4";
constexpr const char* kBarrack = "5";
constexpr const char* kCannon = "9";

constexpr const char* kGold = "0";
constexpr const char* kIron = "1";

// The child of a step view that receives the step's text, and the name entry's label.
constexpr const char* kTextPath = "0b/0t";
constexpr const char* kConfirmTextPath = "Input/Button_Confirm/Text";

void setChildActive(GameObject& view, const std::string& name, bool on) {
  if (GameObject* child = view.find(name)) child->setActive(on);
}

void setText(GameObject& view, const char* path, const std::string& value) {
  if (GameObject* obj = view.find(path))
    if (Text* text = obj->getComponent<Text>()) text->text = value;
}

}  // namespace

int Training::countViewOf(int step) { return step >= 0 && step < kSteps ? kCountViews[static_cast<size_t>(step)] : 0; }

void Training::awake() {
  TR = this;
  if (PlayerPrefs::getInt(kUpgradeKey) != 1 && DataSave::savedGameThere()) {
    // The set-up mark is lost or damaged, but a saved game is there: this is no first
    // run, and restarting would wipe the player's base. The mark is set again and the
    // stored step resumes (a lost step counts as the tutorial done).
    PlayerPrefs::setInt(kUpgradeKey, 1);
    const int stored = PlayerPrefs::getInt(kIdKey, -1);
    if (stored < 0 || stored > kFinished) PlayerPrefs::setInt(kIdKey, kFinished);
    saved::tell("tutorial-mark", "the saved \"traningUpgrade\" was missing or damaged; the saved game is kept", false);
  } else if (PlayerPrefs::getInt(kUpgradeKey) != 1) {
    // The first run of a device: the tutorial begins on a fresh game.
    PlayerPrefs::setInt(kIdKey, 0);
    PlayerPrefs::setInt(kUpgradeKey, 1);
    // The test start lays its base out on an empty field one second in; a fresh game
    // laid out before it would stand under the test base, building over building.
    gameObject()->after(
        kRestartDelay,
        [] {
          if (Main* main = Main::M; main && !main->test) main->restart();
        },
        kRestartCall);
  }
  // A damaged stored value must neither crash nor hold the camera forever: below the
  // first step starts the tutorial, beyond the end counts as finished.
  trainingId = std::clamp(PlayerPrefs::getInt(kIdKey), 0, kFinished);
  trainingSet();
  if (trainingId < kFinished) {
    load();
    if (GameObject* holder = parent.get()) holder->setActive(true);
  }
}

void Training::onDestroy() {
  if (TR == this) TR = nullptr;
}

void Training::trainingSet() {
  trainings.clear();
  for (int step = 0; step < kSteps; ++step) {
    TrainingList rec;
    rec.trainingId = step;
    rec.currentView = 0;
    rec.countView = countViewOf(step);
    trainings[step] = rec;
  }
}

bool Training::shown() const {
  const GameObject* holder = parent.get();
  return holder && holder->activeSelf();
}

int Training::currentView() const {
  auto it = trainings.find(trainingId);
  return it == trainings.end() ? 0 : it->second.currentView;
}

void Training::load() {
  if (trainingId == kMainBuildingStep) setCanvasInput(false);
  GameObject* holder = parent.get();
  GameObject* view = nullptr;
  if (holder) {
    // The holder keeps only the current view. Removal lands at the end of the frame,
    // so every live child goes, not just child 0: two loads in one frame (a step with
    // no views passed at once) must not leave the first copy behind.
    for (size_t i = 0; i < holder->childCount(); ++i)
      if (GameObject* old = holder->child(i); old->alive()) world().destroy(old);
    if (const GameObject* templ = Resources::load(kTemplatePath + std::to_string(trainingId)))
      view = world().instantiate(*templ, holder);
  }
  training = view;
  if (view) {
    setText(*view, kTextPath, Translate::getTraning(std::to_string(trainingId)));
    if (trainingId == kNameStep) setText(*view, kConfirmTextPath, Translate::get("ok"));
  }
  PlayerPrefs::setInt(kIdKey, trainingId);
}

void Training::next() {
  // The step passed and the game it was passed on (an upgrade, the gifts) land
  // together: the step must never run ahead of the saved base, nor behind it.
  std::optional<Prefs::Batch> batch;
  if (Prefs* store = PlayerPrefs::store()) batch.emplace(*store);
  trainingId += 1;
  PlayerPrefs::setInt(kIdKey, trainingId);
  if (trainingId >= kFinished) {
    if (GameObject* holder = parent.get()) holder->setActive(false);
  } else {
    load();
  }
  if (DataSave* save = DataSave::DS) save->save();
  if (batch) batch->commit();
}

void Training::checkReady() {
  if (!shown()) return;
  checkAction();
  auto it = trainings.find(trainingId);
  if (it == trainings.end() || it->second.currentView >= it->second.countView) {
    next();
    return;
  }
  TrainingList& rec = it->second;
  const int v = rec.currentView;
  showViewParts(v, false);
  showViewParts(v + 1, true);
  rec.currentView = v + 1;
}

void Training::showViewParts(int view, bool on) const {
  GameObject* current = training.get();
  if (!current) return;
  const std::string n = std::to_string(view);
  if (on) {
    setChildActive(*current, n + "bt", true);
    setChildActive(*current, n + "b", true);
    setChildActive(*current, n + "p", true);
  } else {
    setChildActive(*current, n + "b", false);
    setChildActive(*current, n + "p", false);
    setChildActive(*current, n + "bt", false);
  }
}

void Training::checkAction() {
  if (BuildingsMain* bm = BuildingsMain::BM) bm->buildingMove = false;
  const int cv = currentView();
  switch (trainingId) {
    case 0:
      if (cv == 2) moveBuilding(kGoldMineSpot);
      break;
    case 1:
      if (cv == 2) moveBuilding(kIronMineSpot);
      break;
    case 2:
      if (cv == 0) scrollBuildMenuTo(kIronWarehouse);
      if (cv == 2) moveBuilding(kIronWarehouseSpot);
      break;
    case 3:
      if (cv == 0) {
        scrollBuildMenuTo(kCasern);
        giveProduct(kIron, 400);
      }
      if (cv == 2) moveBuilding(kCasernSpot);
      break;
    case 4:
      if (cv == 0) {
        scrollBuildMenuTo(kBarrack);
        giveProduct(kGold, 400);
      }
      if (cv == 2) moveBuilding(kBarrackSpot);
      break;
    case 5:
      if (cv == 2) {
        giveProduct(kGold, 1000);
        gameObject()->after(
            kCloseBuildingPanelDelay,
            [self = Ref<Training>(this)] {
              if (Training* tr = self.get()) tr->closeBuildingParentView();
            },
            kCloseBuildingPanelCall);
      }
      break;
    case 6:
      if (cv == 0) {
        scrollBuildMenuTo(kCannon);
        giveProduct(kGold, 500);
        giveProduct(kIron, 200);
      }
      if (cv == 2) moveBuilding(kCannonSpot);
      break;
    default: break;
  }
}

void Training::closeBuildingParentView() {
  if (BuildingsMain* bm = BuildingsMain::BM)
    if (GameObject* panel = bm->buildingParentView.get()) panel->setActive(false);
  setCanvasInput(true);
}

void Training::newPlayer() {
  PlayerPrefs::setInt(kIdKey, kNameStep - 1);
  trainingId = kNameStep - 1;
  // Leaving step 5 this way must not leave the interface without input.
  setCanvasInput(true);
  if (GameObject* holder = parent.get()) holder->setActive(true);
  checkReady();
}

// Only a building still being placed moves: its confirm control is up. A stray call
// that reaches this view after the player confirmed (or before buying) would otherwise
// carry off a building that already stands, the main building included.
void Training::moveBuilding(Vec3 pos) const {
  BuildingsMain* bm = BuildingsMain::BM;
  if (!bm || !bm->selectBuilding) return;
  if (const GameObject* control = bm->buildingButtons.get(); control && !control->activeSelf()) return;
  bm->moveBuildingPosition(pos);
}

// The build menu is a scrolling list: the content moves sideways, never past its ends.
// The entry named `id` ends up in the middle of the menu's window, or as near as the
// ends allow.
void Training::scrollBuildMenuTo(const std::string& id) const {
  GameObject* content = buildingsContent.get();
  auto* rect = content ? content->getComponent<RectTransform>() : nullptr;
  GameObject* entry = content ? content->find(id) : nullptr;
  GameObject* window = content ? content->parent() : nullptr;
  if (!rect || !entry || !window) return;
  UISystem::layout(world());  // the list as it stands now
  const Rect shown = UISystem::rectOf(*window), card = UISystem::rectOf(*entry);
  const float centred = rect->anchoredPosition.x + (shown.x + shown.width / 2) - (card.x + card.width / 2);
  ScrollList* scroll = window->getComponent<ScrollList>();
  if (scroll && scroll->content == rect) scroll->scrollTo(centred);
  else rect->anchoredPosition.x = centred;
}

// Gifts go into the warehouses like any credit: what does not fit is not kept.
void Training::giveProduct(const std::string& id, float count) {
  if (Storage* storage = Main::storage.get()) storage->plusProduct(id, count, false);
}

void Training::setCanvasInput(bool on) const {
  if (GameObject* obj = canvas.get())
    if (Canvas* c = obj->getComponent<Canvas>()) c->inputEnabled = on;
}
