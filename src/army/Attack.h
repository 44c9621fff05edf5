#pragma once
// The weapon of a fighting unit. The behaviour hands it a target within reach; from
// then on it fires on its own reload rhythm while the target stays in range. The
// base weapon fires a straight-flying projectile (cannon and rocket towers).
#include <string_view>

#include "army/Ammo.h"
#include "platform/GameObject.h"

class Attack : public Component {
 public:
  KESTRUNE_COMPONENT(Attack)

  Ref<GameObject> target;     // what the weapon fires at
  float range = 0;            // world units
  float speed = 0;            // the record's "speed"; handed to the projectile, which keeps its own
  float reload = 0;           // seconds between shots
  float reloadTime = 0;       // count-down to the next shot
  float damage = 0;           // of one shot
  Ref<Ammo> ammo;             // the ammunition template (an entry of Assembling::ammos)
  Ref<GameObject> ammoSpawn;  // where projectiles leave from

  static constexpr const char* kLaunchPath = "Tower/Base/GunPoint/Pos";
  static constexpr float kFireFactor = 1.1f;  // fires within 1.1 times the range

  // The range test before each shot: a target beyond 1.1 x range is dropped.
  void checkShoot();
  // Fires once.
  virtual void shot();

  void awake() override;
  void update(float dt) override;

 protected:
  // The launch point's position, or the weapon's own when the template has none.
  Vec3 launchPosition() const;
  // The container of the weapon's object: a projectile takes the shooter's side.
  GameObject* side() const;
  // A shot is heard by who fires it: "Shot" and the tower's or warrior's kind
  // ("ShotCannon", "ShotArcher").
  void playShotSound() const;
  std::string_view shooterKind() const;
};
