#pragma once
// Enemy waves outside online matches: the wave button starts a wave, enemies of
// catalogue strength appear one after another at random spawn points until wave n has
// brought n * n + 1 of them, and once the last of them is dead the wave counts as won
// and the wave number rises.
#include <string>
#include <vector>

#include "platform/GameObject.h"

class Text;

class Waves : public Component {
 public:
  KESTRUNE_COMPONENT(Waves)
  static constexpr const char* kWaveSound = "WaveStart";

  static inline Waves* W = nullptr;

  std::vector<Ref<GameObject>> spawnPoints;  // where enemies appear; at least one in the scene
  bool waveStart = false;                    // a wave is being spawned
  bool waveEndSpawn = false;                 // spawning is over; waiting for the last enemy to die
  int countWaves = 1;                        // the wave number; saved as "countWaves"
  int countEnemys = 0;                       // enemies spawned so far in the current wave
  std::vector<std::string> warriorsId;       // the warrior products waves draw from
  Ref<Text> countWavesUI;                    // shows the wave number

  static constexpr float kSpawnPeriod = 0.03f;

  // The wave button.
  void waveSet();
  // The saved game's wave number.
  void changeCountWave(int count);
  // A new game: the wave number goes back to 0 and the account service hears of it.
  void restart();
  // Counts the wave as won once no enemy is left.
  void checkEndWave();
  // A match starts: a running wave ends uncounted and its enemies go.
  void endWave();
  // One enemy at a random spawn point.
  void spawn();

  // Enemies wave number `wave` brings.
  static long long enemiesInWave(int wave) { return static_cast<long long>(wave) * wave + 1; }

  void awake() override;
  void start() override;
  void onDestroy() override;
  void update(float dt) override;

 private:
  void showCountWaves();
  // The "productId" of every warrior type, in catalogue order.
  void loadWarriorsId();
  bool enemiesLeft() const;
  // Reports a cleared wave to the waves leaderboard of the account service.
  void reportWaveWon();
  // Tells the account service that this player restarted the game.
  void reportRestart();

  float time = kSpawnPeriod;
  float timeMax = kSpawnPeriod;
};
