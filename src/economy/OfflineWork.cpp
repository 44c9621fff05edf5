#include "economy/OfflineWork.h"

#include <cmath>
#include <limits>
#include <optional>

#include "base/BuildingsMain.h"
#include "core/Building.h"
#include "core/Main.h"
#include "core/Match.h"
#include "economy/Production.h"
#include "economy/Storage.h"
#include "platform/Device.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "save/DataSave.h"

void OfflineWork::onApplicationFocus(bool hasFocus) {
  if (hasFocus) {
    regainedFocus();
    return;
  }
  noteMomentAndSave();  // the app going away (also its normal end) saves the game
  PlayerPrefs::save();  // and waits for it: the app may be stopped at any moment now
}

// The noted moment and the game land together: a moment noted without the stock it
// was credited for (or the other way round) would lose the credit or give it twice.
void OfflineWork::noteMomentAndSave() {
  std::optional<Prefs::Batch> batch;
  if (Prefs* store = PlayerPrefs::store()) batch.emplace(*store);
  PlayerPrefs::setInt(kOfflineTimeKey, currentMoment());
  if (DataSave* save = DataSave::DS) save->save();  // never during a session battle
  if (batch) batch->commit();
}

void OfflineWork::start() { regainedFocus(); }

void OfflineWork::regainedFocus() {
  Match::reconnect();
  offlineWork();
}

void OfflineWork::offlineWork() { offlineWorkCur(); }

void OfflineWork::offlineWorkCur() {
  Ref<OfflineWork> self(this);
  gameObject()->after(
      kCatchUpDelay,
      [self] {
        if (self) self->catchUp();
      },
      "offlineWorkCur");
}

void OfflineWork::catchUp() {
  // 64 bits: a noted moment from a clock far off must not overflow the difference.
  const int64_t elapsed =
      static_cast<int64_t>(currentMoment()) - static_cast<int64_t>(PlayerPrefs::getInt(kOfflineTimeKey));
  Storage* storage = Main::storage.get();
  if (elapsed >= 1 && storage && BuildingsMain::BM) {
    for (const auto& [name, ref] : BuildingsMain::BM->buildings) {
      GameObject* obj = ref.get();
      const Production* mine = obj ? obj->getComponent<Production>() : nullptr;
      if (!mine || !mine->product) continue;
      const float amount = offlineAmount(*mine, elapsed);
      if (amount > 0) storage->plusProduct(mine->product->id, amount, false);
    }
  }
  noteMomentAndSave();
}

float OfflineWork::offlineAmount(const Building& building, int64_t elapsed) {
  const auto* production = dynamic_cast<const Production*>(&building);
  const float* cycle = building.dataF.get("productionTime");
  if (!production || !building.hasF("power") || !cycle || !(*cycle > 0)) return 0;
  const std::optional<float> perCycle = production->mineAmount();
  if (!perCycle) return 0;
  return static_cast<float>(elapsed) / *cycle / kOfflineShare * *perCycle;
}

int32_t OfflineWork::currentMoment() {
  const double now = std::trunc(Device::utcNow());
  if (std::isnan(now)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(now < lo ? lo : now > hi ? hi : now);
}
