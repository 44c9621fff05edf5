#pragma once
// The saved game in the preferences store: the own buildings, the own warriors, the
// stock, the player's warrior types and the wave number, as texts under five keys
// ("buildings", "warriors", "products", "warriorJson", "countWaves") plus the integer
// "start". Saved every 5 seconds and after base actions, restored at launch and after
// a session battle, wiped on restart.
#include <functional>
#include <string>
#include <vector>

#include "platform/CachedComponent.h"
#include "platform/GameObject.h"
#include "platform/Json.h"

class Building;
class Hp;
class Warrior;

class DataSave : public Component {
 public:
  KESTRUNE_COMPONENT(DataSave)

  static inline DataSave* DS = nullptr;

  float timeMax = 5;  // autosave period, seconds
  float time = 5;     // count-down to the next autosave

  // At launch: restores the saved game when there is one (then it has also run
  // Main::lateStart) and returns true; false when a new base must be laid out.
  // (The engine's start() hook keeps its name, hence this one.)
  bool startGame();
  // Writes the five saved-game keys in one transaction: a save lands whole or not at
  // all. The texts are built here, on the frame; the store's writer thread lands them
  // (PlayerPrefs::save() waits for it). Never during a session battle, whose standard
  // base must not replace the player's own.
  void save();
  // Replaces the current game by the saved one.
  void load();
  // Wipes the saved game and lays out a new one.
  void restart();
  // Empties the stock, the army and the base.
  void resetAllData();
  // A saved base text is in the store (it may still turn out unreadable).
  static bool savedGameThere();

  // The three saved texts, printed. They are texts rather than trees because a
  // building's or warrior's data may repeat a member name, which a tree cannot hold.
  std::string buildingsSerialization() const;
  std::string warriorsSerialization() const;
  std::string productsSerialization() const;
  // Restore from the three stored texts.
  void buildingsLoad();
  void warrirorsLoad();
  void productsLoad();

  static std::string getStr(const Json& v) { return ::getStr(v); }
  static int getInt(const Json& v) { return ::getInt(v); }
  static float getFlt(const Json& v) { return ::getFlt(v); }

  // Tests only: called inside save() after each key is written, with the key.
  static inline std::function<void(const std::string& key)> afterKeyWrittenForTest;

  void awake() override;
  void onDestroy() override;
  void update(float dt) override;

 private:
  void restoreWarriorTypes();
  void restoreWaveNumber();
  void retryHeldBackWrites(float dt);

  static constexpr float kRetryPeriod = 1;  // seconds between tries of held-back writes
  float retryIn_ = 0;
  bool savingTold_ = true;  // what the player was last told: the game saves

  // Set by buildingsLoad: the stored base could be used (it may be the empty base "{}").
  bool baseRestored_ = false;

  // The records a save reads of each building and warrior, by place in the registry:
  // found once rather than by a walk over every component at every save.
  struct SavedRecords {
    CachedComponent<Building> building;
    CachedComponent<Warrior> warrior;
    CachedComponent<Hp> hp;
  };
  mutable std::vector<SavedRecords> buildingRecords_, warriorRecords_;
};
