#pragma once
// A launched game with its base laid out, and the small moves a player makes on it.
#include <gtest/gtest.h>

#include <string>

#include "army/Hp.h"
#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Building.h"
#include "core/GameFixture.h"
#include "core/Main.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Physics.h"

class BaseFixture : public GameFixture {
 protected:
  // The launch sequence runs one second after the scene has loaded.
  void launch(bool test = false) {
    if (test) startGame(true);
    step(66);
  }

  BuildingsMain& bm() { return *BuildingsMain::BM; }
  BuildingBuilder& bb() { return *BuildingBuilder::BB; }
  Storage& stock() { return *Main::storage; }

  GameObject* own(const std::string& name) {
    const Ref<GameObject>* ref = bm().buildings.get(name);
    return ref ? ref->get() : nullptr;
  }
  GameObject* copy(const std::string& name) {
    const Ref<GameObject>* ref = bm().buildingsEnemy.get(name);
    return ref ? ref->get() : nullptr;
  }
  static Building& record(GameObject* obj) { return *obj->getComponent<Building>(); }
  static Hp& hp(GameObject* obj) { return *obj->getComponent<Hp>(); }
  float gold() { return stock().count("0"); }
  float iron() { return stock().count("1"); }

  // A building placed free of charge, registered as the launch sequence does.
  GameObject* place(const std::string& id, Vec3 position) {
    const std::string key = std::to_string(bb().buildingsCount);
    GameObject* obj = bb().build(id, BuildingBuilder::kOwnSide, position, "", BuildingBuilder::kDataHp,
                                 BuildingBuilder::kFromCatalogue);
    if (obj) bm().buildings.set(key, obj);
    return obj;
  }

  // The screen point the main camera shows a world point at.
  static Vec2 screenOf(Vec3 world) {
    Vec3 p = Camera::main()->worldToScreenPoint(world);
    return {p.x, p.y};
  }
  // The middle of a building's box, where a finger touches it.
  static Vec3 middleOf(GameObject* obj) {
    return obj->transform.position() + Vec3{0, obj->transform.localScale().y * 0.5f, 0};
  }
  void pressAt(Vec2 screen) {
    Input::setPointer(screen);
    Input::press(0);
    step();
  }
  void releaseAt(Vec2 screen) {
    Input::setPointer(screen);
    Input::release(0);
    step();
  }
  void tap(GameObject* obj) {
    pressAt(screenOf(middleOf(obj)));
    releaseAt(screenOf(middleOf(obj)));
  }

  static void expectNear(Vec3 actual, Vec3 expected, float eps = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
  }
};
