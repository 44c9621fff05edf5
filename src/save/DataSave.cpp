#include "save/DataSave.h"

#include <optional>

#include "army/WarriorMain.h"
#include "base/BuildingsMain.h"
#include "core/Main.h"
#include "economy/Storage.h"
#include "online/Net.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "save/SavedText.h"

void DataSave::awake() {
  if (!DS) DS = this;
}

void DataSave::onDestroy() {
  if (DS == this) DS = nullptr;
}

void DataSave::update(float dt) {
  if (DS != this) return;  // a second copy in the scene must not save as well
  time -= dt;
  if (time >= 0) return;
  time = timeMax;
  if (!Net::sessionBattle()) save();
}

bool DataSave::startGame() {
  if (Net::sessionBattle() || PlayerPrefs::getInt(saved::kStart) < 3) return false;
  load();
  if (!baseRestored_) {
    // "start" says a base was laid out, but no base came back: its first save never
    // landed (the process ended between the two writes), or the text could not be
    // read. A new base is laid out instead of leaving the player an empty field; the
    // warrior types and the wave number restored above are kept.
    resetAllData();
    return false;
  }
  if (Main* main = Main::M) main->lateStart();
  return true;
}

void DataSave::save() {
  // Also the save button: a session battle's standard base must never replace the
  // player's own, which backToHome() restores afterwards.
  if (Net::sessionBattle()) return;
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
  batch.commit();  // a failed commit keeps the previous save; failures are silent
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
  if (Prefs* store = PlayerPrefs::store()) {
    Prefs::Batch wipe(*store);
    for (const char* key : {saved::kBuildings, saved::kWarriors, saved::kProducts, saved::kWarriorJson})
      store->setString(key, "");
    store->setString(saved::kCountWaves, "1");
    store->setInt(saved::kStart, 0);
    wipe.commit();
  }
  saved::restartWaves();
  if (Net* net = Net::N) net->restart();
  // Lays out and saves a new base; the warrior types in memory are saved again as
  // they are, laboratory levels included.
  if (Main* main = Main::M) main->startGame();
}

void DataSave::resetAllData() {
  if (Storage* storage = Main::storage.get()) storage->reset();
  saved::resetArmy();
  if (BuildingsMain* bm = BuildingsMain::BM) bm->reset();
}
