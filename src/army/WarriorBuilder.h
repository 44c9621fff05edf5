#pragma once
// Turns a warrior product into a fighting unit on the field. Every warrior of the game,
// own or enemy, is made by spawnWarrior: a copy of its template with a behaviour, a
// weapon and hit points, under its side's container, listed in the army.
#include <optional>
#include <string>

#include "core/OrderedMap.h"
#include "platform/GameObject.h"
#include "platform/Json.h"
#include "platform/Math.h"

class Behaviour;

class WarriorBuilder : public Component {
 public:
  KESTRUNE_COMPONENT(WarriorBuilder)

  static inline WarriorBuilder* WB = nullptr;

  int warriorsCount = 0;      // names the next own warrior
  int warriorsWaveCount = 0;  // names the next wave enemy; never reset while the app runs
  std::string MaterialEnemy;  // given to every enemy warrior
  std::string MaterialMy;     // given to every own warrior

  static constexpr float kSpawnHeight = 0.35f;  // every warrior starts at this height
  static constexpr float kStopFactor = 0.4f;    // stopping distance: range + 0.4 range
  static constexpr float kWeaponFactor = 0.7f;  // weapon range: range + 0.7 range
  static constexpr float kMatchStop = 0.01f;    // an opponent's copy walks exactly to reported spots

  // Creates and registers one warrior; returns its object, or nullptr when nothing was
  // created (unknown product, type or template, a name already listed, a record that
  // does not convert). name is used for enemies only. warriorDataLoad is read only when
  // load is true: it is then the warrior's own record. Virtual so that a test can stand
  // in for the army. The design fixes the parameters; the call sites name the flags
  // with the constants below.
  static constexpr bool kOwnSide = false, kEnemySide = true;         // enemy
  static constexpr bool kFromType = false, kFromSavedRecord = true;  // load
  virtual GameObject* spawnWarrior(const std::string& idProduct, Vec3 position, bool enemy, const std::string& name,
                                   const OrderedMap<float>& warriorData, bool load, const Json& warriorDataLoad);

  // The enemy copy of one of the opponent's warriors, from its spawn record; a record
  // that cannot be read creates nothing.
  void netBuilding(const Json& obj);

  static std::string getStr(const Json& v) { return ::getStr(v); }
  static int getInt(const Json& v) { return ::getInt(v); }
  static float getFlt(const Json& v) { return ::getFlt(v); }

  void awake() override;
  void onDestroy() override;

 private:
  struct Containers {
    GameObject* own;    // "My"
    GameObject* enemy;  // "Enemy"
  };
  // The two sides' containers, or none when the scene has not both.
  static std::optional<Containers> containers();
  // Whether the army lists a unit of this name on that side already.
  static bool listed(const std::string& unitName, bool enemy);
  void listOnSide(GameObject& obj, Behaviour& behaviour, const std::string& unitName, bool enemy,
                  const Containers& parents);
};
