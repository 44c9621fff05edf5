// A walk over everything the content makes, checking what the rules rely on: every
// building kind and every warrior type as the builders make them on either side, and
// every singleton set at launch and cleared with the game. A guard in the rules such as
// `if (!x) return;` may then only ever mean the rule's own refusal (docs/architecture.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "army/Attack.h"
#include "army/Behaviour.h"
#include "army/Hp.h"
#include "army/Mounted.h"
#include "army/PoolObjects.h"
#include "army/Sides.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "base/BaseFixture.h"
#include "base/BuildingMove.h"
#include "base/Field.h"
#include "content/BaseContent.h"
#include "core/Assembling.h"
#include "online/Net.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "save/DataSave.h"
#include "ui/Training.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

template <class C>
C* enabled(GameObject& obj) {
  for (C* c : obj.getComponents<C>())
    if (c->enabled) return c;
  return nullptr;
}

template <class C>
bool hasTrigger(GameObject& obj) {
  const auto all = obj.getComponents<C>();
  return std::any_of(all.begin(), all.end(), [](const C* c) { return c->isTrigger; });
}

const BuildingShape* shapeOf(const std::string& prefab) {
  for (const BuildingShape& shape : kBuildingShapes)
    if (prefab == shape.prefab) return &shape;
  return nullptr;
}

class ContentWalk : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
  }

  // A warrior of catalogue strength, as the casern and the waves spawn one.
  static GameObject* wbSpawn(const std::string& product, Vec3 at, bool enemy, const std::string& name) {
    return WarriorBuilder::WB->spawnWarrior(product, at, enemy, name, OrderedMap<float>{{"false", 1}},
                                            WarriorBuilder::kFromType, Json());
  }

  // The checks every weapon-carrying object shares: its launch point is the object's
  // own "Tower/Base/GunPoint/Pos" (a mortar lobs from "Tower/Base/GunPoint"), and it has
  // ammunition to fire.
  static void expectArmed(GameObject& obj) {
    Attack* weapon = obj.getComponent<Attack>();
    ASSERT_NE(weapon, nullptr);
    ASSERT_NE(obj.find(Attack::kLaunchPath), nullptr) << "no \"" << Attack::kLaunchPath << "\" chain";
    const bool lobs = dynamic_cast<Mounted*>(weapon) != nullptr;
    EXPECT_EQ(weapon->ammoSpawn.get(), obj.find(lobs ? Mounted::kGunPath : Attack::kLaunchPath))
        << "the weapon leaves from its own launch point";
    EXPECT_NE(weapon->ammo.get(), nullptr) << "the weapon has ammunition";
  }
};

// One row per building kind of the catalogue, built as the rules build it, own and as
// an opponent's copy.
TEST_F(ContentWalk, EveryBuildingKindCarriesWhatTheRulesUse) {
  float x = 0;
  for (const auto& [id, entry] : Assembling::buildings) {
    const std::string prefab = entry.dataSOr("prefab");
    const bool tower = entry.dataS.contains("attackType");
    SCOPED_TRACE(testing::Message() << "building kind " << id << " (" << prefab << ")");
    const BuildingShape* shape = shapeOf(prefab);
    ASSERT_NE(shape, nullptr) << "the content has no template for the catalogue's prefab";
    EXPECT_EQ(shape->tower, tower) << "the content's launch point and the catalogue's weapon go together";

    for (const bool enemy : {false, true}) {
      SCOPED_TRACE(enemy ? "opponent's copy" : "own");
      x += 2;
      GameObject* obj = bb().build(id, enemy, {x, 0, enemy ? 30.0f : 12.0f}, enemy ? "copy" + id : "",
                                   BuildingBuilder::kDataHp, BuildingBuilder::kFromCatalogue);
      ASSERT_NE(obj, nullptr);
      EXPECT_EQ(sides::containerName(*obj), enemy ? sides::kEnemy : sides::kOwn);
      ASSERT_NE(obj->getComponent<Building>(), nullptr);
      EXPECT_NE(obj->getComponent<Hp>(), nullptr);
      // Placement tests overlap boxes and touches hit them; a barrack's is a trigger, so
      // that its warriors may stand inside.
      BoxCollider* box = enabled<BoxCollider>(*obj);
      ASSERT_NE(box, nullptr) << "a box collider";
      EXPECT_EQ(box->isTrigger, entry.dataS.contains("parade"));
      // A building being placed hears what leaves it through a kinematic body.
      Rigidbody* body = obj->getComponent<Rigidbody>();
      ASSERT_NE(body, nullptr) << "a body";
      EXPECT_TRUE(body->isKinematic);
      EXPECT_NE(obj->getComponent<NavObstacle>(), nullptr) << "units walk around it";
      EXPECT_NE(obj->getComponent<BuildingMove>(), nullptr);
      EXPECT_NE(obj->layer, field::kGroundLayer) << "placement rays must not stop on a building";
      if (tower) {
        expectArmed(*obj);
        EXPECT_TRUE(hasTrigger<SphereCollider>(*obj)) << "the tower's search sphere";
        EXPECT_NE(obj->getComponent<Behaviour>(), nullptr) << "the tower's target search";
      } else {
        EXPECT_EQ(obj->getComponent<Attack>(), nullptr);
      }
    }
  }
}

// One row per warrior type, in the player's table and the base table, spawned as the
// casern and the waves spawn them.
TEST_F(ContentWalk, EveryWarriorTypeCarriesWhatTheRulesUse) {
  int spawned = 0;
  for (const auto& [productId, product] : Assembling::products) {
    if (!product.warriorId) continue;
    for (const Json* table : {&Assembling::warriorJson, &Assembling::warriorJsonMain}) {
      ASSERT_TRUE(table->contains(*product.warriorId)) << "warrior type " << *product.warriorId;
      const std::string prefab = getStr((*table)[*product.warriorId]["prefab"]);
      SCOPED_TRACE(testing::Message() << "product " << productId << " (" << prefab << ")");
      EXPECT_NE(world().loadTemplate("Prefabs/" + prefab), nullptr);
    }
    for (const bool enemy : {false, true}) {
      SCOPED_TRACE(std::string("product ") + productId + (enemy ? ", enemy" : ", own"));
      const std::string name = "walk" + std::to_string(spawned++);
      GameObject* obj = wbSpawn(productId, {static_cast<float>(spawned), 0, enemy ? 30.0f : 8.0f}, enemy, name);
      ASSERT_NE(obj, nullptr);
      EXPECT_EQ(sides::containerName(*obj), enemy ? sides::kEnemy : sides::kOwn);
      EXPECT_EQ(obj->layer, enemy ? sides::kEnemyLayer : sides::kOwnLayer);
      Behaviour* behaviour = obj->getComponent<Behaviour>();
      ASSERT_NE(behaviour, nullptr);
      EXPECT_NE(behaviour->agent.get(), nullptr) << "a navigation agent";
      EXPECT_NE(behaviour->targetParent.get(), nullptr) << "the other side's container";
      EXPECT_NE(obj->getComponent<Hp>(), nullptr);
      EXPECT_NE(enabled<CapsuleCollider>(*obj), nullptr) << "a solid body collider";
      EXPECT_TRUE(hasTrigger<SphereCollider>(*obj)) << "the search sphere";
      Rigidbody* body = obj->getComponent<Rigidbody>();
      ASSERT_NE(body, nullptr);
      EXPECT_TRUE(body->isKinematic) << "the agent walks it";
      EXPECT_NE(obj->getComponentInChildren<MeshRenderer>(true), nullptr) << "its side's material goes here";
      expectArmed(*obj);
    }
  }
  EXPECT_GT(spawned, 0);
}

// The scene objects the rules find by name or layer, where the field puts them.
TEST_F(ContentWalk, TheFieldStandsWhereTheRulesLookForIt) {
  GameObject* ground = world().find(field::kGroundName);
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(ground->layer, field::kGroundLayer);
  EXPECT_NE(enabled<BoxCollider>(*ground), nullptr) << "placement rays stop on it";
  EXPECT_EQ(bb().myParent.get(), world().find(sides::kOwn));
  EXPECT_EQ(bb().enemyParent.get(), world().find(sides::kEnemy));
  GameObject* rig = bm().gameObject()->parent();
  ASSERT_NE(rig, nullptr) << "the base manager sits inside the camera rig";
  expectNear(rig->transform.position(), field::kRigNear);
  ASSERT_NE(bm().paradePosition.get(), nullptr);
  EXPECT_FLOAT_EQ(bm().paradePosition->transform.position().x, field::kRallyX);
}

// One row per singleton of the rules: set once the game has launched, and null once the
// game is gone, so nothing reads a dead scene.
TEST_F(ContentWalk, EverySingletonIsSetAtLaunchAndClearedWithTheGame) {
  struct Row {
    const char* name;
    std::function<const void*()> get;
  };
  const std::vector<Row> rows = {
      {"Main::M", [] { return Main::M; }},
      {"Main::storage", [] { return Main::storage.get(); }},
      {"Main::parade", [] { return Main::parade; }},
      {"Main::assembling", [] { return Main::assembling.get(); }},
      {"Assembling::A", [] { return Assembling::A; }},
      {"BuildingsMain::BM", [] { return BuildingsMain::BM; }},
      {"BuildingBuilder::BB", [] { return BuildingBuilder::BB; }},
      {"WarriorBuilder::WB", [] { return WarriorBuilder::WB; }},
      {"WarriorMain::WM", [] { return WarriorMain::WM; }},
      {"Waves::W", [] { return Waves::W; }},
      {"PoolObjects::PO", [] { return PoolObjects::PO; }},
      {"DataSave::DS", [] { return DataSave::DS; }},
      {"Net::N", [] { return Net::N; }},
      {"Training::TR", [] { return Training::TR; }},
      {"Translate::TL", [] { return Translate::TL; }},
      {"UIElements::UI", [] { return UIElements::UI; }},
  };
  for (const Row& row : rows) EXPECT_NE(row.get(), nullptr) << row.name << " after launch";
  game.reset();
  for (const Row& row : rows) EXPECT_EQ(row.get(), nullptr) << row.name << " once the game is gone";
}

}  // namespace
