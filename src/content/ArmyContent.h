#pragma once
// The army's part of the content: the warrior templates, the projectile parts, the
// impact, flight and launch effects, the side materials and the army's scene objects.
#include <string>

class World;
class GameObject;

inline constexpr const char* kMaterialMy = "WarriorMy";
inline constexpr const char* kMaterialEnemy = "WarriorEnemy";

// The effect templates, by path; the pool names its entries after the last part.
inline constexpr const char* kBulletExplosionRed = "Effects/BulletExplosionRed";
inline constexpr const char* kGrenadeExplosionBlue = "Effects/GrenadeExplosionBlue";
inline constexpr const char* kRocketExplosionRed = "Effects/RocketExplosionRed";

// Completes a projectile template of ammunition type ("CannonBall", "Arrow", "Rocket"):
// its Ammo kind, hit handling, collider and body. An unknown type gets the plain Ammo.
void addProjectileParts(World& world, GameObject& projectile, const std::string& type);

// Warrior and effect templates.
void registerArmyContent(World& world);
// WarriorBuilder, WarriorMain and the effect pool.
void buildArmyScene(World& world);
