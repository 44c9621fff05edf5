#include "army/Waves.h"

#include <string>

#include "army/Hp.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "core/Assembling.h"
#include "core/Match.h"
#include "online/Top.h"
#include "platform/Audio.h"
#include "platform/Device.h"
#include "platform/PlayerPrefs.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace {

// Waves always fight with the catalogue's values: overrides are switched off.
const OrderedMap<float>& noOverrides() {
  static const OrderedMap<float> overridesOff{{"false", 1}};
  return overridesOff;
}

}  // namespace

void Waves::awake() {
  if (!W) W = this;
  loadWarriorsId();
}

// The catalogue is built when the launch controller starts, which may be after this
// object woke.
void Waves::start() {
  if (warriorsId.empty()) loadWarriorsId();
}

void Waves::onDestroy() {
  if (W == this) W = nullptr;
}

void Waves::loadWarriorsId() {
  warriorsId.clear();
  const Json& types = Assembling::warriorJson;
  if (!types.is_object()) return;
  for (const auto& [key, record] : types.items())
    if (record.is_object() && record.contains("productId")) warriorsId.push_back(getStr(record["productId"]));
}

void Waves::update(float dt) {
  if (waveEndSpawn) checkEndWave();
  if (!waveStart) return;
  time -= dt;
  if (time >= 0) return;
  time = timeMax;
  spawn();
  if (countEnemys > static_cast<long long>(countWaves) * countWaves) {
    countEnemys = 0;
    waveStart = false;
    waveEndSpawn = true;
    showCountWaves();
  }
}

void Waves::waveSet() {
  // The enemies of a match's opponent are not a wave to clear.
  if (Match::running()) return;
  waveStart = true;
  Audio::play(kWaveSound);
}

void Waves::changeCountWave(int count) {
  countWaves = count;
  showCountWaves();
}

void Waves::restart() {
  countWaves = 0;
  showCountWaves();
  // A wave still under way belongs to the game that was wiped: it must not be counted
  // as won against the new base.
  waveStart = false;
  waveEndSpawn = false;
  countEnemys = 0;
  PlayerPrefs::setString("countWaves", "0");
  reportRestart();
}

void Waves::endWave() {
  if (!waveStart && !waveEndSpawn) return;
  waveStart = false;
  waveEndSpawn = false;
  countEnemys = 0;
  if (WarriorMain* army = WarriorMain::WM) {
    for (const auto& [name, ref] : army->warriorsEnemy)
      if (GameObject* obj = ref.get()) {
        if (Hp* hp = obj->getComponent<Hp>())
          if (GameObject* bar = hp->hpBar.get()) World::current().destroy(bar);
        World::current().destroy(obj);
      }
    army->warriorsEnemy.clear();
  }
  showCountWaves();
}

void Waves::checkEndWave() {
  if (Match::running() || enemiesLeft()) return;
  reportWaveWon();
  waveEndSpawn = false;
  countWaves += 1;
  showCountWaves();
}

bool Waves::enemiesLeft() const {
  const WarriorMain* army = WarriorMain::WM;
  if (!army) return false;
  // An entry whose object is already gone is no enemy left standing.
  for (const auto& [name, ref] : army->warriorsEnemy)
    if (ref) return true;
  return false;
}

void Waves::spawn() {
  countEnemys += 1;
  if (warriorsId.empty()) loadWarriorsId();
  WarriorBuilder* builder = WarriorBuilder::WB;
  if (!builder || spawnPoints.empty() || warriorsId.empty()) return;
  const int point = Device::randomRange(0, static_cast<int>(spawnPoints.size()));
  const int product = Device::randomRange(0, static_cast<int>(warriorsId.size()));
  const GameObject* at = spawnPoints[static_cast<size_t>(point)].get();
  if (!at) return;
  const std::string name = std::to_string(builder->warriorsWaveCount);
  builder->spawnWarrior(warriorsId[static_cast<size_t>(product)], at->transform.position(), WarriorBuilder::kEnemySide,
                        name, noOverrides(), WarriorBuilder::kFromType, Json());
  builder->warriorsWaveCount += 1;
}

void Waves::showCountWaves() {
  if (Text* text = countWavesUI.get()) text->text = std::to_string(countWaves);
}

void Waves::reportWaveWon() {
  if (Top* board = Top::TOP) board->setTop(0, "session");
}

void Waves::reportRestart() { Account::reportWavesRestart(); }
