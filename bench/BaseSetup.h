#pragma once
// A launched game whose base holds a given number of buildings, laid out on the grid
// row by row: mines and a casern keep production busy, warehouses and towers fill the
// rest. Shared by the benches of the base at work and of saving.
#include <filesystem>
#include <memory>
#include <string>

#include "app/Game.h"
#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"

namespace benchsetup {

inline constexpr float kFrame = 1.0f / 60;

inline std::unique_ptr<Game> gameWithBase(const std::filesystem::path& dataDir, int count) {
  GameOptions opts;
  opts.dataDir = dataDir;
  opts.clock = 1'700'000'000.0;
  auto game = std::make_unique<Game>(opts);
  for (int i = 0; i < 66; ++i) game->step(kFrame);  // the launch: warehouse and main building
  BuildingsMain& bm = *BuildingsMain::BM;
  BuildingBuilder& bb = *BuildingBuilder::BB;
  static const char* kinds[] = {"0", "1", "0", "1", "2", "7", "9", "10", "3", "4", "5", "8"};
  for (int i = static_cast<int>(bm.buildings.size()); i < count; ++i) {
    const Vec3 at{static_cast<float>((i % 8) * 2), 0, static_cast<float>(4 + (i / 8) * 2)};
    const std::string key = std::to_string(bb.buildingsCount);
    if (GameObject* obj = bb.build(kinds[i % 12], false, at, "", 0, false)) bm.buildings.set(key, obj);
  }
  bm.chit();  // once the warehouses stand, so that both gold and iron are credited
  return game;
}

}  // namespace benchsetup
