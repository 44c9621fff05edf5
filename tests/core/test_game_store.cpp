// The game's hold on its preferences file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TempDataDir.h"
#include "app/Game.h"
#include "platform/Prefs.h"

namespace {

namespace fs = std::filesystem;

// Starts a game over a prefs.sqlite of 4096 bytes that are no database, then checks that its
// preferences work and that the old bytes survive under another name in the same folder.
TEST(GameStoreTest, AnUnreadableStoreIsKeptAsideAndAFreshOneTakesItsPlace) {
  const TempDataDir folder("kestrune-store");
  const fs::path& dir = folder.path();
  const std::string garbage(4096, 'x');
  std::ofstream(dir / "prefs.sqlite", std::ios::binary) << garbage;
  {
    GameOptions opts;
    opts.dataDir = dir;
    Game game(opts);
    EXPECT_TRUE(game.prefs().ok()) << "the game can save again";
    game.prefs().setInt("probe", 7);
    EXPECT_EQ(game.prefs().getInt("probe"), 7);
  }
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // rfind from position 0 can match only at the start of the name, so this is a prefix test and
    // the fresh prefs.sqlite is passed over.
    if (entry.path().filename().string().rfind("prefs.sqlite.unreadable-", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, garbage) << "the old file is kept as it was";
    ++kept;
  }
  EXPECT_EQ(kept, 1);
}

}  // namespace
