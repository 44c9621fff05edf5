#pragma once
// A running game with hand-made buildings of the catalogue's kinds, for the economy's
// tests: a base manager, a match client and a stand-in for the warrior builder that
// records what the casern asks of it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "army/Behaviour.h"
#include "army/RecordingWarriorBuilder.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "core/Building.h"
#include "core/GameFixture.h"
#include "core/Main.h"
#include "economy/Parade.h"
#include "economy/Production.h"
#include "economy/Storage.h"
#include "online/Net.h"

class EconomyFixture : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    step();  // Main creates the catalogue, the stock and the housing
    quietLaunch();
    ASSERT_NE(Main::storage, nullptr);
    ASSERT_NE(Main::parade, nullptr);
    storage = Main::storage.get();
    parade = Main::parade;
    base = singleton(BuildingsMain::BM, "BuildingsMain");
    net = singleton(Net::N, "Net");
    army = singleton(WarriorMain::WM, "WarriorMain");
    ASSERT_TRUE(base && net && army);
    sceneBuilder = WarriorBuilder::WB;
    builder = world().createObject("RecordingWarriorBuilder")->addComponent<RecordingWarriorBuilder>();
    builderSwap.emplace(WarriorBuilder::WB, builder);
  }
  void TearDown() override {
    builderSwap.reset();
    GameFixture::TearDown();
  }

  // The tests lay out their own base and credit time away themselves: no new base one
  // second in, no catch-up two seconds in.
  void quietLaunch() {
    if (GameObject* main = world().find("Main")) {
      main->cancel("start");
      main->cancel("startTest");
    }
    if (GameObject* offline = world().find("OfflineWork")) offline->cancel("offlineWorkCur");
  }

  // The scene's singleton of that kind, or a new one (which sets slot) when the scene
  // has none yet.
  template <class T>
  T* singleton(T*& slot, const char* name) {
    if (!slot) world().createObject(name)->addComponent<T>();
    return slot;
  }

  // A building of catalogue kind id standing at pos, set up as the builder sets up a
  // placed own building, and registered in the base manager.
  Building& place(const std::string& id, Vec3 pos = {}) {
    const Building& entry = Assembling::buildings.at(id);
    const std::string name = std::to_string(names++);
    GameObject* obj = world().createObject(name);
    obj->transform.setPosition(pos);
    Building* record = entry.production.empty() ? obj->addComponent<Building>() : obj->addComponent<Production>();
    record->id = id;
    record->lvl = 1;
    for (const char* key : {"power", "productionTime", "storage", "warriorsCapacity"})
      if (const float* v = entry.dataF.get(key)) record->dataF[key] = *v;
    if (const std::string* military = entry.dataS.get("military")) record->dataS["military"] = *military;
    if (const std::string* save = entry.dataS.get("productSave")) {
      record->dataS["productSave"] = *save;
      record->dataF["storageCapacity"] = entry.dataFOr("storage");
      record->dataF["storageFill"] = 0;
      storage->registerStorage(*record);
    }
    if (entry.dataS.contains("parade")) {
      record->dataS["parade"] = "true";
      parade->registerParade(*record);
    }
    if (auto* production = dynamic_cast<Production*>(record)) {
      const Product& first = entry.production.begin()->second;
      record->dataS["product"] = first.id;
      production->product = Assembling::products.get(first.id);
      production->productionTimeMax = production->productionTime = entry.dataFOr("productionTime");
      production->on();
    }
    base->buildings[name] = obj;
    return *record;
  }
  Production& placeProduction(const std::string& id, Vec3 pos = {}) {
    return *dynamic_cast<Production*>(&place(id, pos));
  }

  // Steps whole frames of kFrame for about that many seconds.
  void run(float seconds) { step(static_cast<int>(std::lround(seconds / kFrame))); }

  float stock(const char* id) const { return storage->count(id); }

  void startMatch(int typeMatch) {
    net->inMatch = true;
    net->typeMatch = typeMatch;
  }

  Storage* storage = nullptr;
  Parade* parade = nullptr;
  BuildingsMain* base = nullptr;
  Net* net = nullptr;
  WarriorMain* army = nullptr;
  RecordingWarriorBuilder* builder = nullptr;
  WarriorBuilder* sceneBuilder = nullptr;  // the army's own, when the scene has one
  std::optional<SingletonSwap<WarriorBuilder>> builderSwap;
  int names = 100;  // clear of the names the launch gives
};
