/*
 * Lends out hidden effect copies by name. Being inactive is the only mark of a free entry, so
 * deactivateCur returns an effect to the pool simply by hiding it, and freeEffect reserves
 * nothing: the caller has to activate what it gets.
 */
#include "army/PoolObjects.h"

#include "platform/World.h"

namespace {
constexpr std::string_view kCloneSuffix = "(Clone)";
}  // namespace

void PoolObjects::awake() {
  // The first pool to awake stays the shared one; later ones do not replace it.
  if (!PO) PO = this;
}

void PoolObjects::onDestroy() {
  if (PO == this) PO = nullptr;
}

GameObject* PoolObjects::effectTemplate(const std::string& type) const {
  if (type == "1") return BulletExplosionRed.get();
  if (type == "0") return GrenadeExplosionBlue.get();
  if (type == "2") return RocketExplosionRed.get();
  return nullptr;
}

void PoolObjects::addEffects(const std::string& type) {
  const GameObject* tmpl = effectTemplate(type);
  if (!tmpl) return;
  GameObject* copy = World::current().instantiate(*tmpl, {kFarAway, kFarAway, kFarAway}, Quat::identity());
  // Entries are found by their template's name.
  if (copy->name.ends_with(kCloneSuffix)) copy->name.resize(copy->name.size() - kCloneSuffix.size());
  copy->setActive(false);
  impactParticles.emplace_back(copy);
}

void PoolObjects::deactivate(GameObject* obj, float time) { deactivateCur(obj, time); }

void PoolObjects::deactivateCur(GameObject* obj, float time) {
  // The timer holds a Ref because the effect may be destroyed before the time is up.
  Ref<GameObject> effect(obj);
  gameObject()->after(time, [effect] {
    if (GameObject* o = effect.get()) o->setActive(false);
  });
}

GameObject* PoolObjects::freeEffect(const std::string& name) const {
  for (const Ref<GameObject>& ref : impactParticles) {
    GameObject* entry = ref.get();
    if (entry && !entry->activeSelf() && entry->name == name) return entry;
  }
  return nullptr;
}
