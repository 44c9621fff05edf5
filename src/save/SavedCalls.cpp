// The saved game's calls into the waves and the army, kept in one place.
#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "save/SavedText.h"

namespace saved {

std::optional<int> currentWaveNumber() {
  if (Waves* waves = Waves::W) return waves->countWaves;
  return std::nullopt;  // no waves in the scene: "countWaves" stays as stored
}

void changeWaveNumber(int count) {
  if (Waves* waves = Waves::W) waves->changeCountWave(count);
}

void restartWaves() {
  if (Waves* waves = Waves::W) waves->restart();  // also writes "countWaves"
}

void resetArmy() {
  if (WarriorMain* army = WarriorMain::WM) army->reset();
}

}  // namespace saved
