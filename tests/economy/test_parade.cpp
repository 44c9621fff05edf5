// Warrior housing: barracks give places, warriors take the first free one, deaths and
// lost barracks give them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "economy/EconomyFixture.h"

namespace {

// Checks how the counts of places and housed warriors move as barracks register and vanish and as
// warriors arrive and die. barrack() registers a building with a given number of places, while
// warrior() asks for a place and then enters the warrior in the army's list. The order of these
// calls decides who lives where, since barracks fill in the order they registered. Each test then
// compares the totals in parade with the count kept for each barrack. Warriors are named from "0"
// upwards, so a test can look one up by its number.
class ParadeTest : public EconomyFixture {
 protected:
  Building& barrack(float places) {
    GameObject* obj = world().createObject("barrack" + std::to_string(barracks.size()));
    auto* b = obj->addComponent<Building>();
    b->id = "5";
    b->dataS["parade"] = "true";
    // Written before registerParade, which adds these places to the total.
    b->dataF["warriorsCapacity"] = places;
    parade->registerParade(*b);
    barracks.push_back(b);
    return *b;
  }

  // A new own warrior, named and listed as the warrior builder does it.
  Behaviour& warrior() {
    const std::string name = std::to_string(nextName++);
    GameObject* obj = world().createObject(name);
    auto* w = obj->addComponent<Behaviour>();
    w->id = "3";
    w->target = obj;  // something to lose
    parade->plusWarrior(*w);
    // The key equals the object's name, so a death can be checked by looking for that name here.
    army->warriors[name] = obj;
    return *w;
  }

  static float housed(const Building& b) { return Parade::housed(b); }

  std::vector<Building*> barracks;
  int nextName = 0;
};

TEST_F(ParadeTest, RegisteringABarrackAddsItsPlacesWithNoneInUse) {
  GameObject* obj = world().createObject("old");
  auto* b = obj->addComponent<Building>();
  b->dataF["warriorsCapacity"] = 5;
  b->dataF["storageFill"] = 3;  // whatever a copied record carried
  parade->registerParade(*b);
  parade->registerParade(*b);  // counted once
  EXPECT_EQ(housed(*b), 0);
  EXPECT_EQ(parade->capacity, 5);
  EXPECT_EQ(parade->storagesCount, 1);
  ASSERT_EQ(parade->buildingStorages.size(), 1u);

  // The second argument is an increase, not a new size: 5 + 0.364 = 5.364, both in the total and
  // in the building.
  parade->upgradeParade(*b, 0.364f);
  EXPECT_FLOAT_EQ(parade->capacity, 5.364f);
  EXPECT_FLOAT_EQ(b->dataFOr("warriorsCapacity"), 5.364f);
  parade->changeCapasity(2);
  EXPECT_FLOAT_EQ(parade->capacity, 7.364f);
}

TEST_F(ParadeTest, OneBarrackHousesFiveAndTheSixthStaysWithout) {
  Building& a = barrack(5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(warrior().parade.get(), &a);
  EXPECT_EQ(parade->capacityFill, 5);
  EXPECT_EQ(housed(a), 5);
  // The comparison is strict, so 5 places with 5 in use count as full.
  EXPECT_FALSE(parade->capacity > parade->capacityFill) << "the casern stops here";

  Behaviour& extra = warrior();
  EXPECT_FALSE(extra.parade);
  EXPECT_EQ(parade->capacityFill, 5);
  EXPECT_EQ(housed(a), 5);
}

TEST_F(ParadeTest, AFreedPlaceIsTakenByTheNextWarrior) {
  Building& a = barrack(5);
  Building& b = barrack(5);
  std::vector<Behaviour*> ws;
  // Warriors "0" to "4" fill A, and "5" and "6" go on to B.
  for (int i = 0; i < 7; ++i) ws.push_back(&warrior());
  EXPECT_EQ(housed(a), 5);
  EXPECT_EQ(housed(b), 2);

  parade->minusWarrior(*ws[1]);  // housed in A
  EXPECT_EQ(housed(a), 4);
  EXPECT_EQ(parade->capacityFill, 6);
  EXPECT_FALSE(army->warriors.contains("1")) << "outside a match it leaves the own list";

  // B has three free places, yet the gap in A is taken first because A registered first.
  EXPECT_EQ(warrior().parade.get(), &a);
  EXPECT_EQ(housed(a), 5);
  EXPECT_EQ(housed(b), 2);
}

TEST_F(ParadeTest, FreeingTheSamePlaceTwiceFreesItOnce) {
  Building& a = barrack(5);
  Behaviour& w = warrior();
  // A second housed warrior keeps the counts at 1, so a place freed twice would show as 0.
  warrior();
  parade->minusWarrior(w);
  parade->minusWarrior(w);  // a death reported twice
  EXPECT_EQ(housed(a), 1);
  EXPECT_EQ(parade->capacityFill, 1);
}

TEST_F(ParadeTest, DuringAMatchTheWarriorStaysListedForItsCaller) {
  startMatch(0);
  barrack(5);
  Behaviour& w = warrior();
  parade->minusWarrior(w);
  EXPECT_EQ(parade->capacityFill, 0);
  EXPECT_TRUE(army->warriors.contains("0"));
}

TEST_F(ParadeTest, AWarriorWithoutABarrackChangesNoCount) {
  Building& a = barrack(1);
  warrior();
  Behaviour& homeless = warrior();
  ASSERT_FALSE(homeless.parade);
  parade->minusWarrior(homeless);
  EXPECT_EQ(parade->capacityFill, 1);
  EXPECT_EQ(housed(a), 1);
  EXPECT_FALSE(army->warriors.contains("1"));
}

TEST_F(ParadeTest, LosingABarrackTakesItsPlacesAndItsWarriorsLoseHomeAndTarget) {
  Building& a = barrack(5);
  Building& b = barrack(5);
  std::vector<Behaviour*> ws;
  for (int i = 0; i < 7; ++i) ws.push_back(&warrior());

  // Before the loss there are 10 places with 7 in use. A takes 5 of each with it, leaving 5 and 2.
  parade->minusParade(a);
  EXPECT_EQ(parade->capacity, 5);
  EXPECT_EQ(parade->capacityFill, 2);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(ws[i]->parade);
    EXPECT_FALSE(ws[i]->target);
  }
  for (int i = 5; i < 7; ++i) {
    EXPECT_EQ(ws[i]->parade.get(), &b);
    EXPECT_TRUE(ws[i]->target) << "B's warriors keep what they were after";
  }
  ASSERT_EQ(parade->buildingStorages.size(), 1u);
  EXPECT_EQ(warrior().parade.get(), &b);
  EXPECT_EQ(housed(b), 3);

  // The total in use is 3 by now, so taking A's five warriors off again would drive it below zero.
  parade->minusParade(a);  // reported twice: nothing more to take
  EXPECT_EQ(parade->capacity, 5);
  EXPECT_EQ(parade->capacityFill, 3);
}

TEST_F(ParadeTest, AFormerWarriorOfALostBarrackDiesWithoutFreeingAPlace) {
  Building& a = barrack(5);
  barrack(5);
  Behaviour& w = warrior();
  warrior();
  parade->minusParade(a);
  EXPECT_EQ(parade->capacityFill, 0);
  // Losing A already took both warriors off the count, so freeing w's place here would give -1.
  parade->minusWarrior(w);
  EXPECT_EQ(parade->capacityFill, 0);
}

TEST_F(ParadeTest, ResetEmptiesTheHousing) {
  barrack(5);
  warrior();
  parade->reset();
  EXPECT_TRUE(parade->buildingStorages.empty());
  EXPECT_EQ(parade->capacity, 0);
  EXPECT_EQ(parade->capacityFill, 0);
  EXPECT_EQ(parade->storagesCount, 0);
  EXPECT_FALSE(warrior().parade) << "no barrack until one registers again";
}

TEST_F(ParadeTest, ADestroyedBarrackInTheListIsPassedOver) {
  Building& a = barrack(1);
  Building& b = barrack(5);
  // A registered first and its one place is free, so it would be chosen if destroyed entries were
  // not skipped.
  world().destroy(a.gameObject());
  step();
  EXPECT_EQ(warrior().parade.get(), &b);
}

}  // namespace
