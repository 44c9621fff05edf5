// The driver's views of the enemy waves and of the warrior housing.
#include "app/StateSections.h"
#include "army/Waves.h"
#include "core/Main.h"
#include "economy/Parade.h"

Json wavesStateSnapshot() {
  Json out = Json::object();
  // The section is built only while a Waves object is registered in Waves::W; otherwise the reply
  // has no "waves" key at all.
  if (const Waves* w = Waves::W) {
    out["waves"] = Json{{"countWaves", w->countWaves},
                        {"countEnemys", w->countEnemys},
                        {"waveStart", w->waveStart},
                        {"waveEndSpawn", w->waveEndSpawn}};
  }
  return out;
}

Json paradeStateSnapshot() {
  Json out = Json::object();
  // Follows the same rule: no parade means no "parade" key, which differs from a parade whose fill
  // is 0.
  if (const Parade* p = Main::parade)
    out["parade"] = Json{{"capacity", p->capacity}, {"capacityFill", p->capacityFill}};
  return out;
}
