#pragma once
// The only place buildings come into being: bought from the build menu, laid out for a
// new base, restored from the saved game, or copied from the opponent's records.
#include <string>

#include "core/OrderedMap.h"
#include "platform/GameObject.h"
#include "platform/Json.h"
#include "platform/Math.h"

class Building;

class BuildingBuilder : public Component {
 public:
  KESTRUNE_COMPONENT(BuildingBuilder)

  static inline BuildingBuilder* BB = nullptr;

  Ref<GameObject> myParent;     // "My": own buildings and warriors
  Ref<GameObject> enemyParent;  // "Enemy": the opponent's copies and enemy warriors
  int buildingsCount = 0;       // names the next own building
  Ref<GameObject> hpBar;        // the health bar template
  Ref<GameObject> hpBarParent;  // where health bars are placed

  // Creates building kind id and returns its object, or nullptr when a purchase is
  // refused or the kind is unknown. A zero position on an own building is a purchase
  // (limit and price apply) placed later by the player; any other position places it
  // there free of charge. enemy makes the opponent's copy, named name, with hp health
  // (0: the data's). load takes the data from dataBuildingTempS/F (the saved game)
  // instead of the catalogue. The caller registers an own building. The design fixes the
  // parameters; the call sites name the flags with the constants below.
  static constexpr bool kOwnSide = false, kEnemySide = true;            // enemy
  static constexpr bool kFromCatalogue = false, kFromSavedData = true;  // load
  static constexpr float kDataHp = 0;                                   // hp: the data's
  GameObject* build(const std::string& id, bool enemy, Vec3 position, const std::string& name, float hp, bool load,
                    const OrderedMap<std::string>* dataBuildingTempS = nullptr,
                    const OrderedMap<float>* dataBuildingTempF = nullptr);

  // One building record from the opponent: a new copy, an upgrade ("up") or a move
  // ("position"). A record that cannot be applied changes nothing.
  void netBuilding(const Json& obj);

  static std::string getStr(const Json& v) { return ::getStr(v); }
  static int getInt(const Json& v) { return ::getInt(v); }
  static float getFlt(const Json& v) { return ::getFlt(v); }

  void awake() override;
  void onDestroy() override;

 private:
  // Steps of build, in the order they run.
  bool payForPurchase(const std::string& id);
  Building& addRecord(GameObject& obj, const Building& entry, const OrderedMap<std::string>& dataS, bool enemy);
  void attachHealth(GameObject& obj);
  void armDefence(GameObject& obj, Building& record, const OrderedMap<std::string>& dataS,
                  const OrderedMap<float>& dataF, bool enemy);
  void finishOwn(GameObject& obj, Building& record, const Building& entry, const OrderedMap<std::string>& dataS,
                 const OrderedMap<float>& dataF, bool load);
  GameObject* finishEnemy(GameObject& obj, Building& record, const std::string& id,
                          const OrderedMap<std::string>& dataS, const std::string& name, float hp);
};
