#include "content/ArmyContent.h"

#include "army/Ammo.h"
#include "army/Arrow.h"
#include "army/CannonBall.h"
#include "army/PoolObjects.h"
#include "army/Rocket.h"
#include "army/TalvorProjectileScript.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "content/ModelLooks.h"
#include "platform/Effects.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/World.h"

namespace {

struct WarriorShape {
  const char* prefab;
  float radius;  // of the body and the agent
  float height;  // of the body, standing on the ground from its centre at 0.35
};
constexpr WarriorShape kWarriorShapes[] = {{"Melee", 0.35f, 0.7f}, {"Archer", 0.3f, 0.7f}};
constexpr float kWarriorCentre = 0.35f;

struct EffectShape {
  const char* path;
  const char* sound;
  float duration;
  const char* model;  // the view's burst
  float size;         // of the burst, world units
};
constexpr EffectShape kImpactEffects[] = {
    {kBulletExplosionRed, "BulletHit", 1, "BulletBurst", 0.6f},
    {kGrenadeExplosionBlue, "GrenadeExplosion", 2, "GrenadeBurst", 2.2f},
    {kRocketExplosionRed, "RocketExplosion", 1.5f, "RocketBurst", 1.6f},
};

constexpr const char* kArrowTrail = "Effects/ArrowTrail";
constexpr const char* kRocketTrail = "Effects/RocketTrail";
constexpr const char* kShellTrail = "Effects/ShellTrail";
constexpr const char* kMuzzleFlash = "Effects/MuzzleFlash";

// The launch point: "Tower/Base/GunPoint/Pos", at chest height in front of the unit.
void addLaunchPoint(World& world, GameObject& unit) {
  GameObject* at = &unit;
  for (const char* part : {"Tower", "Base", "GunPoint", "Pos"}) at = world.createObject(part, at);
  at->transform.setLocalPosition({0, 0.15f, 0.45f});
}

void registerWarrior(World& world, const WarriorShape& shape) {
  GameObject* t = world.createTemplate(std::string("Prefabs/") + shape.prefab);
  auto* nav = t->addComponent<NavAgent>();
  nav->radius = shape.radius;
  nav->baseOffset = kWarriorCentre;
  nav->updateRotation = false;  // the behaviour turns the unit to its target
  auto* mesh = t->addComponent<MeshRenderer>();
  mesh->model = shape.prefab;
  mesh->mesh = "Capsule";
  // The model stands on the ground below the body's centre.
  mesh->size = {kWarriorCentre * 2, kWarriorCentre * 2, kWarriorCentre * 2};
  t->addComponent<MotionLook>();
  // The search sphere; the behaviour switches it on while it searches.
  auto* search = t->addComponent<SphereCollider>();
  search->isTrigger = true;
  search->radius = 0.5f;
  search->enabled = false;
  auto* body = t->addComponent<CapsuleCollider>();
  body->radius = shape.radius;
  body->height = shape.height;
  // Kinematic while the agent walks it, dynamic while a blast pushes it.
  auto* rb = t->addComponent<Rigidbody>();
  rb->isKinematic = true;
  rb->freezeRotation = true;
  addLaunchPoint(world, *t);
}

GameObject* registerEffect(World& world, const char* path, float duration) {
  GameObject* t = world.createTemplate(path);
  t->addComponent<ParticleEffect>()->duration = duration;
  return t;
}

void registerImpact(World& world, const EffectShape& shape) {
  GameObject* t = registerEffect(world, shape.path, shape.duration);
  // Sparks and smoke play with the flash.
  for (const char* part : {"Sparks", "Smoke"})
    world.createObject(part, t)->addComponent<ParticleEffect>()->duration = shape.duration;
  t->addComponent<SoundSpawner>()->sound = shape.sound;
  auto* look = t->addComponent<MeshRenderer>();
  look->model = shape.model;
  look->size = {shape.size, shape.size, shape.size};
}

struct ProjectileShape {
  const char* type;
  const char* model;
  float length;  // of the model, world units
  float radius;
  bool thrown;  // a physical throw under gravity; straight flyers do not fall
  const char* impact;
  const char* trail;
  bool muzzle;
};
constexpr ProjectileShape kProjectileShapes[] = {
    {"CannonBall", "CannonBall", 0.5f, 0.25f, true, kGrenadeExplosionBlue, kShellTrail, true},
    {"Arrow", "Arrow", 0.7f, 0.15f, false, kBulletExplosionRed, kArrowTrail, false},
    {"Rocket", "RocketShot", 0.8f, 0.2f, false, kRocketExplosionRed, kRocketTrail, true},
};

std::string lastPart(const char* path) {
  std::string p(path);
  return p.substr(p.rfind('/') + 1);
}

}  // namespace

void addProjectileParts(World& world, GameObject& projectile, const std::string& type) {
  const ProjectileShape* shape = nullptr;
  for (const ProjectileShape& s : kProjectileShapes)
    if (type == s.type) shape = &s;
  if (!shape) {
    projectile.addComponent<Ammo>();
    return;
  }
  if (type == "CannonBall") projectile.addComponent<CannonBall>();
  else if (type == "Arrow") projectile.addComponent<Arrow>();
  else projectile.addComponent<Rocket>();

  auto* mesh = projectile.addComponent<MeshRenderer>();
  mesh->mesh = "Sphere";
  mesh->model = shape->model;
  mesh->size = {shape->length, shape->length, shape->length};
  projectile.addComponent<MotionLook>();  // points the model along its flight
  auto* script = projectile.addComponent<TalvorProjectileScript>();
  script->impactParticleName = lastPart(shape->impact);
  script->projectileParticle = world.loadTemplate(shape->trail);
  if (shape->muzzle) script->muzzleParticle = world.loadTemplate(kMuzzleFlash);

  // A shell is a solid ball that lands on the ground; a straight flyer is a trigger
  // that passes through what it does not hit.
  auto* collider = projectile.addComponent<SphereCollider>();
  collider->radius = shape->radius;
  collider->isTrigger = !shape->thrown;
  auto* body = projectile.addComponent<Rigidbody>();
  body->useGravity = shape->thrown;
  body->isKinematic = !shape->thrown;
}

void registerArmyContent(World& world) {
  for (const WarriorShape& shape : kWarriorShapes) registerWarrior(world, shape);
  for (const EffectShape& shape : kImpactEffects) registerImpact(world, shape);
  for (const char* trail : {kArrowTrail, kRocketTrail, kShellTrail}) registerEffect(world, trail, 3);
  registerEffect(world, kMuzzleFlash, 0.3f);
}

void buildArmyScene(World& world) {
  auto* builder = world.createObject("WarriorBuilder")->addComponent<WarriorBuilder>();
  builder->MaterialMy = kMaterialMy;
  builder->MaterialEnemy = kMaterialEnemy;
  world.createObject("WarriorMain")->addComponent<WarriorMain>();
  auto* pool = world.createObject("PoolObjects")->addComponent<PoolObjects>();
  pool->BulletExplosionRed = world.loadTemplate(kBulletExplosionRed);
  pool->GrenadeExplosionBlue = world.loadTemplate(kGrenadeExplosionBlue);
  pool->RocketExplosionRed = world.loadTemplate(kRocketExplosionRed);
}
