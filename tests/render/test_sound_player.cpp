// The window's sound: it plays through SDL's audio, and without a device it stays silent
// and still takes the game's sounds off the queue, so nothing piles up or fails.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Audio.h"
#include "render/Sound.h"

namespace {

class SoundPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { Audio::resetCounts(); }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    Audio::resetCounts();
  }
};

TEST_F(SoundPlayerTest, PlaysThroughADeviceAndEmptiesTheQueueEachFrame) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);  // a device that plays into nothing, on any machine
  SoundPlayer player;
  ASSERT_TRUE(player.open());
  for (int i = 0; i < 10; ++i) Audio::play("ShotCannon");
  Audio::play("NotASound");
  player.update();
  EXPECT_EQ(Audio::queued(), 0u);
}

TEST_F(SoundPlayerTest, WithoutADeviceTheGamePlaysOnInSilence) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SoundPlayer player;
  EXPECT_FALSE(player.open());
  EXPECT_FALSE(player.isOpen());
  Audio::play("Win");
  player.update();
  EXPECT_EQ(Audio::queued(), 0u) << "the names are taken and dropped";
}

}  // namespace
