#pragma once
// A launched game with the army's scene, and helpers to put warriors and towers on the
// field and watch them fight.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "army/Ammo.h"
#include "army/Attack.h"
#include "army/Behaviour.h"
#include "army/Hp.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "base/BaseFixture.h"
#include "online/Net.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"

class ArmyFixture : public BaseFixture {
 protected:
  static constexpr const char* kMelee = "3";
  static constexpr const char* kArcher = "4";

  void SetUp() override {
    BaseFixture::SetUp();
    launch();
    ASSERT_NE(WarriorBuilder::WB, nullptr);
    ASSERT_NE(WarriorMain::WM, nullptr);
  }
  void TearDown() override {
    if (Net::N) Net::N->inMatch = false;
    BaseFixture::TearDown();
  }

  WarriorBuilder& wb() { return *WarriorBuilder::WB; }
  WarriorMain& wm() { return *WarriorMain::WM; }
  GameObject* myParent() { return bb().myParent.get(); }
  GameObject* enemyParent() { return bb().enemyParent.get(); }

  // A warrior of catalogue strength (the casern's and the waves' way of spawning).
  GameObject* spawn(const std::string& product, Vec3 pos, bool enemy, const std::string& name = "e") {
    return wb().spawnWarrior(product, pos, enemy, name, OrderedMap<float>{{"false", 1}}, WarriorBuilder::kFromType,
                             Json());
  }
  void setMatch(bool on) { Net::N->inMatch = on; }
  void attackOrder(bool on) { wm().atackCheck = on; }

  static Behaviour& behaviour(GameObject* obj) { return *obj->getComponent<Behaviour>(); }
  static Attack& weapon(GameObject* obj) { return *obj->getComponent<Attack>(); }
  static NavAgent& agent(GameObject* obj) { return *obj->getComponent<NavAgent>(); }

  void seconds(float s) { step(static_cast<int>(std::lround(s / kFrame))); }

  // Projectiles in flight on both sides.
  std::vector<GameObject*> projectiles() {
    std::vector<GameObject*> out;
    for (GameObject* side : {myParent(), enemyParent()})
      for (size_t i = 0; i < side->childCount(); ++i)
        if (GameObject* c = side->child(i); c->alive() && c->getComponent<Ammo>()) out.push_back(c);
    return out;
  }

  // A dummy of the other side at pos: a solid box with hit points and no mind.
  GameObject* dummy(GameObject* side, Vec3 pos, float hitPoints = 1000, const std::string& name = "dummy") {
    GameObject* obj = world().createObject(name, side);
    obj->transform.setPosition(pos);
    obj->addComponent<BoxCollider>();
    obj->addComponent<Hp>()->count = hitPoints;
    return obj;
  }
};
