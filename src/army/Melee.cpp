#include "army/Melee.h"

#include "army/Hp.h"
#include "army/PoolObjects.h"
#include "platform/Effects.h"

namespace {

// A blow shows as the small burst a bullet makes, without the bullet's sound.
constexpr const char* kFlashName = "BulletExplosionRed";
constexpr const char* kFlashType = "1";  // the pool's kind of that burst
constexpr float kFlashSeconds = 1;
constexpr float kFlashHeight = 0.5f;

void flashAt(Vec3 at) {
  PoolObjects* pool = PoolObjects::PO;
  if (!pool) return;
  GameObject* flash = pool->freeEffect(kFlashName);
  if (!flash) {
    pool->addEffects(kFlashType);  // the pool grows to the most blows shown at once
    flash = pool->freeEffect(kFlashName);
  }
  if (!flash) return;
  flash->transform.setPosition(at + Vec3{0, kFlashHeight, 0});
  flash->setActive(true);
  if (ParticleEffect* particles = flash->getComponent<ParticleEffect>()) particles->play(true);
  pool->deactivateCur(flash, kFlashSeconds);
}

}  // namespace

void Melee::shot() {
  GameObject* aim = target.get();
  Hp* hp = aim ? aim->getComponent<Hp>() : nullptr;
  if (!hp) return;
  playShotSound();
  const Vec3 at = aim->transform.position();  // the blow may destroy the target
  hp->takeDamage(damage);
  flashAt(at);
}
