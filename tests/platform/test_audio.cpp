// The engine's sound queue: names in order for the window's mixer, counts for tests and
// the headless game, a ring that never grows when nobody takes the names, and the mute
// setting in the preferences store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Audio.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"

namespace {

// Exercises the static Audio functions, whose queue and counts are shared by the whole process.
// Names go in through play and come out through take, which this helper repeats until the queue is
// empty; the counts are separate and survive the taking. The fixture therefore resets the counts
// around each test and detaches the preferences store afterwards.
std::vector<std::string> takeAll() {
  std::vector<std::string> out;
  std::string_view name;
  while (Audio::take(name)) out.emplace_back(name);
  return out;
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override { Audio::resetCounts(); }
  void TearDown() override {
    Audio::resetCounts();
    PlayerPrefs::use(nullptr);
  }
};

TEST_F(AudioTest, NamesAreTakenOldestFirstAndCounted) {
  Audio::play("ShotArrow");
  Audio::play("BulletHit");
  Audio::play("ShotArrow");
  EXPECT_EQ(Audio::playCount("ShotArrow"), 2);
  EXPECT_EQ(Audio::playCount("BulletHit"), 1);
  EXPECT_EQ(Audio::playCount("Win"), 0);
  EXPECT_EQ(Audio::totalCount(), 3);
  EXPECT_EQ(takeAll(), (std::vector<std::string>{"ShotArrow", "BulletHit", "ShotArrow"}));
  EXPECT_EQ(Audio::queued(), 0u);
  EXPECT_EQ(Audio::playCount("ShotArrow"), 2) << "taking does not uncount";
}

TEST_F(AudioTest, WithNobodyTakingTheQueueKeepsOnlyTheNewestNames) {
  // Ten names too many push out n0 to n9, so the oldest one left is n10 and the newest is n
  // followed by kQueueSize + 9.
  for (size_t i = 0; i < Audio::kQueueSize + 10; ++i) Audio::play("n" + std::to_string(i));
  EXPECT_EQ(Audio::queued(), Audio::kQueueSize);
  const std::vector<std::string> names = takeAll();
  ASSERT_EQ(names.size(), Audio::kQueueSize);
  EXPECT_EQ(names.front(), "n10");
  EXPECT_EQ(names.back(), "n" + std::to_string(Audio::kQueueSize + 9));
  // A name longer than a slot is cut, not overrun.
  Audio::play(std::string(100, 'x'));
  EXPECT_EQ(takeAll().front(), std::string(Audio::kNameSize, 'x'));
}

TEST_F(AudioTest, TheMuteSettingLivesInThePreferencesStore) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // store.
  const auto dir = std::filesystem::temp_directory_path() / ("kestrune-audio-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    Prefs store(dir / "prefs.sqlite");
    PlayerPrefs::use(&store);
    EXPECT_FALSE(Audio::muted()) << "sound is on at first";
    Audio::setMuted(true);
    EXPECT_EQ(store.getInt(Audio::kMuteKey), 1);
    EXPECT_TRUE(Audio::muted());
    // PlayerPrefs holds a pointer to the local store, so it must let go before the store is
    // destroyed at the end of this block.
    PlayerPrefs::use(nullptr);
  }
  {
    // A second store object on the same file stands for the next launch: the setting can only come
    // from disk.
    Prefs store(dir / "prefs.sqlite");
    PlayerPrefs::use(&store);
    EXPECT_TRUE(Audio::muted()) << "kept across launches";
    Audio::setMuted(false);
    EXPECT_FALSE(Audio::muted());
    PlayerPrefs::use(nullptr);
  }
  EXPECT_FALSE(Audio::muted()) << "without a store the game is not muted";
  std::filesystem::remove_all(dir);
}

}  // namespace
