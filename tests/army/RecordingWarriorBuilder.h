#pragma once
// The one stand-in for the army: a WarriorBuilder that records every spawnWarrior call
// and makes a bare unit listed as the real builder lists it, so that the casern and the
// waves can be tested without fights. Put it in place with SingletonSwap, which gives
// the scene's own builder back when it goes.
#include <string>
#include <vector>

#include "army/Behaviour.h"
#include "army/Sides.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "core/Main.h"
#include "economy/Parade.h"
#include "platform/World.h"

// Sets a singleton field for the guard's lifetime and restores the value it had. Let it
// go before the game does: the value it restores belongs to the game's scene.
template <class T>
class SingletonSwap {
 public:
  SingletonSwap(T*& slot, T* value) : slot_(slot), previous_(slot) { slot_ = value; }
  ~SingletonSwap() { slot_ = previous_; }
  SingletonSwap(const SingletonSwap&) = delete;
  SingletonSwap& operator=(const SingletonSwap&) = delete;

 private:
  T*& slot_;
  T* previous_;
};

class RecordingWarriorBuilder : public WarriorBuilder {
 public:
  KESTRUNE_COMPONENT(RecordingWarriorBuilder)

  struct Call {
    std::string idProduct;
    Vec3 position;
    bool enemy;
    std::string name;
    OrderedMap<float> warriorData;
    bool load;
    bool overridesOff() const { return warriorData.contains("false"); }
  };
  std::vector<Call> calls;
  bool refuse = false;  // the army cannot make this warrior

  GameObject* spawnWarrior(const std::string& idProduct, Vec3 position, bool enemy, const std::string& name,
                           const OrderedMap<float>& warriorData, bool load, const Json&) override {
    calls.push_back({idProduct, position, enemy, name, warriorData, load});
    if (refuse) return nullptr;
    return enemy ? inertEnemy(name) : ownWarrior(idProduct, position);
  }

 private:
  // Named by warriorsCount, housed and listed, as the army would.
  GameObject* ownWarrior(const std::string& idProduct, Vec3 position) {
    const std::string own = std::to_string(warriorsCount);
    GameObject* obj = World::current().createObject(own);
    obj->transform.setPosition({position.x, kSpawnHeight, position.z});
    auto* warrior = obj->addComponent<Behaviour>();
    warrior->id = idProduct;
    if (Main::parade) Main::parade->plusWarrior(*warrior);
    if (WarriorMain::WM) WarriorMain::WM->warriors[own] = obj;
    warriorsCount += 1;
    return obj;
  }

  // An enemy with no mind under the "Enemy" container, listed under its name.
  static GameObject* inertEnemy(const std::string& name) {
    GameObject* obj = World::current().createObject(name, World::current().find(sides::kEnemy));
    WarriorMain::WM->warriorsEnemy.set(name, obj);
    return obj;
  }
};
