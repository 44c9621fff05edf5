// Spawning warriors: values from the right record, overrides, sides and names, the
// widened ranges, and the records that create nothing.
#include "army/ArmyFixture.h"
#include "army/SearchAny.h"
#include "army/Shooting.h"
#include "core/Assembling.h"
#include "platform/Render.h"

namespace {

// Spawns warriors through WarriorBuilder and reads the result back from their components: agent,
// weapon, Hp, Behaviour and the stored dataF and dataS. The values start from a record, which is
// the laboratory's for own warriors, the untouched one for wave enemies, or one handed in for a
// saved warrior. Overrides may then replace them, and the range is widened last, once for the
// weapon and once for the stopping distance. Each warrior is entered by name in the list of its
// side, and a spawn that fails must leave lists, parents and the name counter as they were.
struct Expected {
  const char* product;
  float stopping, weaponRange, hp, reload, damage, moveSpeed;
};

class WarriorBuilderTest : public ArmyFixture {};

TEST_F(WarriorBuilderTest, CasernWarriorsOfLevelOneGetTheirRecordWidened) {
  // The record's range is multiplied by 1.4 for the stopping distance and by 1.7 for the weapon.
  // Melee has range 1, giving 1.4 and 1.7; the Archer has 3, giving 4.2 and 5.1. Stopping closer
  // than the weapon reaches keeps the target in range.
  const Expected table[] = {{kMelee, 1.4f, 1.7f, 150, 2, 10, 4}, {kArcher, 4.2f, 5.1f, 70, 1, 20, 6}};
  for (const Expected& e : table) {
    SCOPED_TRACE(e.product);
    GameObject* obj = spawn(e.product, {2, 5, 9}, false);
    ASSERT_NE(obj, nullptr);
    EXPECT_NEAR(agent(obj).stoppingDistance, e.stopping, 1e-5f);
    EXPECT_FLOAT_EQ(agent(obj).speed, e.moveSpeed);
    EXPECT_NEAR(weapon(obj).range, e.weaponRange, 1e-5f);
    EXPECT_FLOAT_EQ(obj->getComponent<Hp>()->count, e.hp);
    EXPECT_FLOAT_EQ(weapon(obj).reload, e.reload);
    EXPECT_FLOAT_EQ(weapon(obj).damage, e.damage);
    EXPECT_FLOAT_EQ(behaviour(obj).moveSpeed, e.moveSpeed);
    EXPECT_EQ(weapon(obj).ammo.get(), *Assembling::ammos.get("1"));
    // The height asked for, 5, is replaced by 0.35; only x and z are kept.
    EXPECT_EQ(obj->transform.position(), (Vec3{2, 0.35f, 9}));
  }
}

TEST_F(WarriorBuilderTest, OwnWarriorIsOneComponentListedUnderMyWithOwnMaterial) {
  GameObject* first = spawn(kArcher, {3, 0, 8}, false);
  GameObject* second = spawn(kMelee, {4, 0, 8}, false);
  ASSERT_TRUE(first && second);
  // Own warriors are named by a running counter, and that name is also their key in the list.
  EXPECT_EQ(first->name, "0");
  EXPECT_EQ(second->name, "1");
  EXPECT_EQ(wm().warriors.get("1")->get(), second);
  EXPECT_EQ(first->parent(), myParent());
  // Warrior, Behaviour and search are one component.
  auto* search = first->getComponent<SearchAny>();
  ASSERT_NE(search, nullptr);
  // Looking up a base type must return this same object. The casts adjust the pointer to the base
  // before comparing.
  EXPECT_EQ(static_cast<Warrior*>(search), first->getComponent<Warrior>());
  EXPECT_EQ(static_cast<Behaviour*>(search), first->getComponent<Behaviour>());
  EXPECT_TRUE(search->moveable);
  EXPECT_EQ(search->targetParent.get(), enemyParent());
  EXPECT_EQ(search->id, kArcher);
  EXPECT_NE(first->getComponent<Shooting>(), nullptr);
  EXPECT_EQ(first->getComponent<MeshRenderer>()->material, wb().MaterialMy);
  // keys() gives insertion order, so this fixes the order of the entries as well as their names.
  EXPECT_EQ(search->dataF.keys(), (std::vector<std::string>{"range", "reload", "damage", "moveSpeed", "speed"}));
  EXPECT_EQ(search->dataS.keys(), (std::vector<std::string>{"type", "enemySearch", "prefab", "ammo"}));
  EXPECT_FLOAT_EQ(search->dataF.at("range"), 3);  // the record's, before widening
  EXPECT_EQ(search->dataS.at("prefab"), "Archer");
  // No barrack stands in the new base: the warrior is made all the same.
  EXPECT_FALSE(search->parade);
}

TEST_F(WarriorBuilderTest, EnemyIsNamedByCallerListedUnderEnemyAgainstMy) {
  GameObject* obj = spawn(kMelee, {1, 0, 30}, true, "7");
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->name, "7");
  EXPECT_EQ(obj->parent(), enemyParent());
  // The key is the caller's name, so the caller has to keep enemy names distinct; a name already
  // in use creates nothing.
  EXPECT_EQ(wm().warriorsEnemy.get("7")->get(), obj);
  EXPECT_EQ(behaviour(obj).targetParent.get(), myParent());
  EXPECT_EQ(obj->getComponent<MeshRenderer>()->material, wb().MaterialEnemy);
  EXPECT_EQ(wb().warriorsCount, 0);  // enemies do not use the own counter
}

TEST_F(WarriorBuilderTest, LaboratoryRaisesCasernWarriorsButNotWaveEnemies) {
  // Text, as the laboratory writes it back after an upgrade.
  Assembling::warriorJson["1"]["hp"] = "76";
  // A decimal comma is read like a point: 3.125 * 1.7 = 5.3125 for the weapon.
  Assembling::warriorJson["1"]["range"] = "3,125";
  GameObject* own = spawn(kArcher, {2, 0, 8}, false);
  GameObject* wave = spawn(kArcher, {2, 0, 40}, true, "0");
  ASSERT_TRUE(own && wave);
  EXPECT_FLOAT_EQ(own->getComponent<Hp>()->count, 76);
  EXPECT_NEAR(weapon(own).range, 3.125f * 1.7f, 1e-5f);
  EXPECT_FLOAT_EQ(wave->getComponent<Hp>()->count, 70);
  // The wave enemy still has the base range of 3 although the type's record was changed before it
  // was spawned.
  EXPECT_FLOAT_EQ(behaviour(wave).dataF.at("range"), 3);
}

TEST_F(WarriorBuilderTest, OpponentRecordOverridesOwnRecordInMatch) {
  setMatch(true);
  Assembling::warriorJson["1"]["hp"] = "99";  // the receiver's own record, not the catalogue's
  // The message has no hp, so that value comes from the receiver's record, 99. Its range of 2
  // replaces the 3 there and is widened to 2 * 1.7 = 3.4.
  wb().netBuilding(parseJson(R"({"id":"4","range":"2","damage":"20","moveSpeed":"6","reload":"1","name":"12",
                                 "pos":{"x":"3,5","y":"0","z":"40"}})"));
  const Ref<GameObject>* ref = wm().warriorsEnemy.get("12");
  ASSERT_TRUE(ref && ref->get());
  GameObject* copy = ref->get();
  EXPECT_NEAR(weapon(copy).range, 3.4f, 1e-5f);
  // Not 2 * 1.4 = 2.8 as for an own warrior: the copy walks right up to the point it is sent to.
  EXPECT_FLOAT_EQ(agent(copy).stoppingDistance, 0.01f);
  EXPECT_FLOAT_EQ(copy->getComponent<Hp>()->count, 99);
  EXPECT_FLOAT_EQ(copy->transform.position().x, 3.5f);
}

TEST_F(WarriorBuilderTest, FalseKeySwitchesOverridesOff) {
  OrderedMap<float> on{{"hp", 5}, {"range", 2}, {"moveSpeed", 1}, {"reload", 7}, {"damage", 3}};
  OrderedMap<float> off = on;
  // This one entry makes the builder ignore all the others in the map, so b comes out with the
  // record's 150 hit points and 1 * 1.7 range.
  off["false"] = 1;
  GameObject* a = wb().spawnWarrior(kMelee, {0, 0, 8}, false, "", on, false, Json());
  GameObject* b = wb().spawnWarrior(kMelee, {1, 0, 8}, false, "", off, false, Json());
  ASSERT_TRUE(a && b);
  EXPECT_FLOAT_EQ(a->getComponent<Hp>()->count, 5);
  EXPECT_NEAR(weapon(a).range, 3.4f, 1e-5f);
  EXPECT_NEAR(agent(a).stoppingDistance, 2.8f, 1e-5f);
  EXPECT_FLOAT_EQ(agent(a).speed, 1);
  // An override reaches the stored data too, not just the agent.
  EXPECT_FLOAT_EQ(behaviour(a).dataF.at("moveSpeed"), 1);
  EXPECT_FLOAT_EQ(weapon(a).reload, 7);
  EXPECT_FLOAT_EQ(weapon(a).damage, 3);
  EXPECT_FLOAT_EQ(b->getComponent<Hp>()->count, 150);
  EXPECT_NEAR(weapon(b).range, 1.7f, 1e-5f);
}

TEST_F(WarriorBuilderTest, SavedWarriorIsRebuiltFromItsOwnRecord) {
  // A copy, so the edits below do not touch the type's shared record. The spawned warrior can then
  // get 42 only from the record handed in.
  Json saved = Assembling::warriorJson["0"];
  saved["hp"] = "42";
  saved["range"] = "2";
  GameObject* obj = wb().spawnWarrior(kMelee, {5, 0, 8}, false, "", {{"false", 1}}, true, saved);
  ASSERT_NE(obj, nullptr);
  EXPECT_FLOAT_EQ(obj->getComponent<Hp>()->count, 42);
  EXPECT_NEAR(weapon(obj).range, 3.4f, 1e-5f);
}

TEST_F(WarriorBuilderTest, RecordsThatCannotBeBuiltCreateNothing) {
  Json broken = Assembling::warriorJson["0"];
  broken.erase("hp");
  Json badNumber = Assembling::warriorJson["0"];
  badNumber["damage"] = "lots";
  ASSERT_NE(spawn(kMelee, {0, 0, 40}, true, "taken"), nullptr);
  // Counted after "taken" was spawned, so any later growth comes from a record that should have
  // been refused.
  const size_t mine = myParent()->childCount(), theirs = enemyParent()->childCount();

  EXPECT_EQ(spawn("0", {0, 0, 8}, false), nullptr);   // gold is no warrior
  EXPECT_EQ(spawn("99", {0, 0, 8}, false), nullptr);  // no such product
  // The name is already in the enemy list; a second entry would displace the first warrior.
  EXPECT_EQ(spawn(kMelee, {0, 0, 40}, true, "taken"), nullptr);
  EXPECT_EQ(wb().spawnWarrior(kMelee, {0, 0, 8}, false, "", {{"false", 1}}, true, broken), nullptr);
  EXPECT_EQ(wb().spawnWarrior(kMelee, {0, 0, 8}, false, "", {{"false", 1}}, true, badNumber), nullptr);
  // netBuilding is checked only through the counts below: first a position that is no object, then
  // one whose x is no number.
  wb().netBuilding(parseJson(R"({"id":"4","name":"n","pos":"here"})"));
  wb().netBuilding(parseJson(R"({"id":"4","name":"n","pos":{"x":"a","y":"0","z":"1"}})"));
  Assembling::warriorJson["1"]["prefab"] = "Dragon";
  EXPECT_EQ(spawn(kArcher, {0, 0, 8}, false), nullptr);  // no such template

  // Lets anything made and destroyed again leave its parent, so that the counts show only what
  // stayed.
  step();
  EXPECT_EQ(myParent()->childCount(), mine);
  EXPECT_EQ(enemyParent()->childCount(), theirs);
  EXPECT_EQ(wm().warriors.size(), 0u);
  EXPECT_EQ(wm().warriorsEnemy.size(), 1u);
  // A refused spawn uses up no name: the next own warrior would still be "0".
  EXPECT_EQ(wb().warriorsCount, 0);
}

}  // namespace
