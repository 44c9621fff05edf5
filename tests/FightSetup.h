#pragma once
// The field large fights play on (the fight benchmarks and tests): the test base laid
// out, its defenders ordered to attack, and a wave of enemies landed on the far side as
// the waves make them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "TempDataDir.h"
#include "app/Game.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "army/Waves.h"

namespace fight_setup {

inline constexpr float kDt = 1 / 60.f;
inline constexpr int kDefendersPerType = 10;

// 20 defenders in front of the base, ordered to attack.
inline void orderDefenders() {
  for (int i = 0; i < kDefendersPerType; ++i)
    for (const char* product : {"3", "4"})
      WarriorBuilder::WB->spawnWarrior(product, {2.0f + static_cast<float>(i), 0, 9}, WarriorBuilder::kOwnSide, "",
                                       {{"false", 1}}, WarriorBuilder::kFromType, Json());
  WarriorMain::WM->atackCheck = true;
}

// The test base laid out, 20 defenders in front of it ordered to attack.
inline std::unique_ptr<Game> defendedBase(const TempDataDir& dir, uint64_t seed = 1) {
  GameOptions opts;
  opts.dataDir = dir.path();
  opts.test = true;
  opts.seed = seed;
  opts.clock = 1'700'000'000.0;
  auto game = std::make_unique<Game>(opts);
  for (int i = 0; i < 66; ++i) game->step(kDt);  // the start runs one second after loading
  orderDefenders();
  if (!Waves::W || Waves::W->warriorsId.empty()) std::abort();
  return game;
}

inline size_t fightingUnits() { return WarriorMain::WM->warriorsEnemy.size() + WarriorMain::WM->warriors.size(); }

// n enemies made as the waves make them, spread over the far side of the field (x -28
// to 48, z from 28) as if the spawning had gone on for a while.
inline void landWave(int n) {
  Waves& waves = *Waves::W;
  WarriorBuilder& builder = *WarriorBuilder::WB;
  const float width = 76;
  const float spacing = std::min(1.2f, std::sqrt(width * 50 / static_cast<float>(n)));
  const int columns = std::max(1, static_cast<int>(width / spacing));
  const float left = 8 - std::min(width, spacing * static_cast<float>(std::min(n, columns))) * 0.5f;
  for (int i = 0; i < n; ++i) {
    const float x = left + static_cast<float>(i % columns) * spacing;
    const float z = 28 + static_cast<float>(i / columns) * spacing;
    const std::string& product = waves.warriorsId[static_cast<size_t>(i) % waves.warriorsId.size()];
    builder.spawnWarrior(product, {x, 0, z}, WarriorBuilder::kEnemySide, std::to_string(builder.warriorsWaveCount),
                         {{"false", 1}}, WarriorBuilder::kFromType, Json());
    builder.warriorsWaveCount += 1;
  }
  waves.waveEndSpawn = true;  // the wave ends once they are all dead
}

}  // namespace fight_setup
