#pragma once
// Hit points of everything that can be hit: buildings, warriors and projectiles.
#include "platform/GameObject.h"

class Slider;

class Hp : public Component {
 public:
  KESTRUNE_COMPONENT(Hp)

  float count = 0;        // current hit points; may fall below 0
  float countMax = 0;     // maximum hit points; buildings only
  Ref<GameObject> hpBar;  // the hit-point bar; buildings only
  Ref<GameObject> cam;    // the main camera's object, taken at start

  // A new building's health: countMax is hpCountMax, or hpCount when that is 0.
  void start(float hpCount, float hpCountMax = 0);
  // Places the bar just above and in front of the building at trans.
  void hpBarPosition(const Transform& trans);
  // A building upgrade: current and maximum health both grow.
  void up(float hpCount);
  // The opponent upgraded its building: the new maximum, keeping the damage taken.
  void upNet(float hpCount);
  void setHp(float countChange);
  // The only way weapons hurt. Destruction runs once count reaches 0, except for an
  // own object during a match, which waits for the opponent's word.
  void takeDamage(float damage);
  // What a destruction sets off, by side and mode; runs once per object.
  void destroy();

  static constexpr float kWarriorRemoveDelay = 0.2f;

  // The reward for killing an enemy warrior, from a draw in 0..99: gold for 0 to 70 (the
  // draw, at least 20), iron for 71 to 99 (100 minus the draw).
  struct Reward {
    const char* product;
    float amount;
  };
  static Reward killReward(int draw);

  // The bar faces the way the camera looks.
  void lateUpdate(float dt) override;

 private:
  using Component::start;  // the engine's hook stays reachable under its own name
  // The slider on the bar's child `index`, or nullptr.
  Slider* barSlider(size_t index) const;
  void showOnBar(size_t index);

  // Destruction has already run for this object. (Named apart from the engine's
  // onDestroy hook, which a later behaviour may want to override.)
  bool onDestroy_ = false;
};
