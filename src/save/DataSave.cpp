#include "save/DataSave.h"

#include <optional>

#include "army/WarriorMain.h"
#include "base/BuildingsMain.h"
#include "core/Main.h"
#include "core/Match.h"
#include "economy/Storage.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "save/SaveNotices.h"
#include "save/SavedText.h"

void DataSave::awake() {
  if (!DS) DS = this;
}

void DataSave::onDestroy() {
  if (DS == this) DS = nullptr;
}

void DataSave::update(float dt) {
  if (DS != this) return;  // a second copy in the scene must not save as well
  retryHeldBackWrites(dt);
  time -= dt;
  if (time >= 0) return;
  time = timeMax;
  if (!Match::sessionBattle()) save();
}

// Writes a busy or failing store held back are tried again now and then, never on
// every frame; whether the game can save is told to the player when it changes.
void DataSave::retryHeldBackWrites(float dt) {
  Prefs* store = PlayerPrefs::store();
  if (!store || !store->onDisk()) return;
  if (store->pendingWrites()) {
    retryIn_ -= dt;
    if (retryIn_ < 0) {
      retryIn_ = kRetryPeriod;
      store->retryPending();
    }
  }
  const bool saving = store->saving();
  if (saving == savingTold_) return;
  savingTold_ = saving;
  if (!saving) {
    saved::tell("saving",
                "The game cannot be saved right now (" + store->lastError() +
                    "). It keeps trying; nothing is lost while it runs.",
                true);
  } else {
    saved::clearNotice("saving");
  }
}

bool DataSave::savedGameThere() { return !PlayerPrefs::getString(saved::kBuildings).empty(); }

bool DataSave::startGame() {
  if (Match::sessionBattle()) return false;
  // "start" below 3 means no saved game, unless a base text is there: a damaged or
  // missing "start" must not lay a new base out over an intact one.
  const int start = PlayerPrefs::getInt(saved::kStart);
  if (start < 3 && !savedGameThere()) return false;
  load();
  if (!baseRestored_) {
    // No base came back: its first save never landed, or the text could not be read
    // (it is kept aside). A new base is laid out instead of leaving the player an
    // empty field; the warrior types and the wave number restored above are kept, and
    // the army and stock texts, which the new base's save overwrites, are kept aside.
    for (const char* key : {saved::kWarriors, saved::kProducts})
      if (const std::string text = PlayerPrefs::getString(key); !text.empty() && text != "{}")
        saved::keepAside(key, text);
    resetAllData();
    return false;
  }
  if (start != 3) {
    saved::tell("start-repaired", "the saved \"start\" was missing or damaged; the saved base is restored", false);
    PlayerPrefs::setInt(saved::kStart, 3);
  }
  if (Main* main = Main::M) main->lateStart();
  return true;
}

void DataSave::save() {
  // Also the save button: a session battle's standard base must never replace the
  // player's own, which backToHome() restores afterwards.
  if (Match::sessionBattle()) return;
  // Before the launch has restored or laid out a base (the app losing focus in its
  // first second), the empty field must not replace the saved game.
  if (Main* main = Main::M; main && !main->gameStarted) return;
  const std::string texts[] = {
      buildingsSerialization(),
      warriorsSerialization(),
      productsSerialization(),
      writeJson(Assembling::warriorJson),
  };
  const char* keys[] = {saved::kBuildings, saved::kWarriors, saved::kProducts, saved::kWarriorJson};
  const std::optional<int> waves = saved::currentWaveNumber();

  Prefs* store = PlayerPrefs::store();
  if (!store) return;
  // One transaction: a save that is cut off leaves the previous one whole.
  Prefs::Batch batch(*store);
  for (size_t i = 0; i < std::size(keys); ++i) {
    store->setString(keys[i], texts[i]);
    if (afterKeyWrittenForTest) afterKeyWrittenForTest(keys[i]);
  }
  if (waves) {
    store->setString(saved::kCountWaves, std::to_string(*waves));
    if (afterKeyWrittenForTest) afterKeyWrittenForTest(saved::kCountWaves);
  }
  store->setInt(saved::kFormat, saved::kCurrentFormat);
  // A store that refuses it holds the save back and lands it later (see update).
  batch.commit();
}

void DataSave::load() {
  resetAllData();
  buildingsLoad();
  warrirorsLoad();
  productsLoad();  // after the buildings: their warehouses hold the stock
  restoreWarriorTypes();
  restoreWaveNumber();
}

void DataSave::restart() {
  resetAllData();
  // The wipe and the new base land together: never a wiped game without its new base.
  std::optional<Prefs::Batch> batch;
  if (Prefs* store = PlayerPrefs::store()) {
    batch.emplace(*store);
    for (const char* key : {saved::kBuildings, saved::kWarriors, saved::kProducts, saved::kWarriorJson})
      store->setString(key, "");
    store->setString(saved::kCountWaves, "1");
    store->setInt(saved::kStart, 0);
    store->setInt(saved::kFormat, saved::kCurrentFormat);
  }
  saved::restartWaves();
  Match::reportRestart();
  // Lays out and saves a new base; the warrior types in memory are saved again as
  // they are, laboratory levels included.
  if (Main* main = Main::M) main->startGame();
  if (batch) batch->commit();
}

void DataSave::resetAllData() {
  if (Storage* storage = Main::storage.get()) storage->reset();
  saved::resetArmy();
  if (BuildingsMain* bm = BuildingsMain::BM) bm->reset();
}
