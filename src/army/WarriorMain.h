#pragma once
// The two army lists, own warriors and enemy warriors, by object name; the army order
// (stay or attack); and the army's part of an online match: the announcement of every
// own warrior at its start, the position reports, and the opponent's reports and kill
// notices applied here.
#include <string>

#include "core/OrderedMap.h"
#include "platform/GameObject.h"
#include "platform/Json.h"

class WarriorMain : public Component {
 public:
  KESTRUNE_COMPONENT(WarriorMain)

  static inline WarriorMain* WM = nullptr;

  OrderedMap<Ref<GameObject>> warriors;       // own warriors by object name
  OrderedMap<Ref<GameObject>> warriorsEnemy;  // enemy warriors by object name
  bool atackCheck = false;                    // the army order: false stay, true attack
  float timeMax = 1;                          // period of the position reports in a match
  float time = 0;                             // count-down to the next position report

  // Queues one positions record over all own warriors; none without own warriors.
  void setWarriorsPosition();
  // Queues one spawn record per own warrior (the start of a ready match).
  void sendAllWarriors();
  // Applies an opponent's positions record to the enemy copies.
  void getWarriorsPosition(const Json& obj);
  // Applies an opponent's kill notice to an own warrior.
  void warriorDestoroy(const Json& obj);
  // The army button: toggles the order; the button's name, images and label follow.
  void toAttack(GameObject* button);
  // Removes the whole army, own and enemy.
  void reset();

  // The positions record: {name: {"name", "target", "typeTarget", "x", "y", "z", "r"}}
  // over the own warriors in list order; an empty object without own warriors.
  Json warriorsPositionRecord() const;
  // The spawn record of one warrior on the field: its weapon's values, its moving
  // speed, its hit points left, its name and its position.
  static Json warriorSpawnRecord(const GameObject& warrior);

  static std::string getStr(const Json& v) { return ::getStr(v); }
  static int getInt(const Json& v) { return ::getInt(v); }
  static float getFlt(const Json& v) { return ::getFlt(v); }

  void awake() override;
  void onDestroy() override;
  void update(float dt) override;

 private:
  // One member of a positions record applied to its copy.
  void applyPosition(const Json& member);
  GameObject* reportedTarget(const std::string& typeTarget, const std::string& name) const;
};
