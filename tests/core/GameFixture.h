#pragma once
// A whole game on a temporary data folder, for tests that need the scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TempDataDir.h"
#include "app/Game.h"
#include "platform/Input.h"
#include "platform/Prefs.h"
#include "platform/World.h"
#include "ui/Training.h"

class GameFixture : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  // Builds the game; tests that need other options call it again before anything else.
  void startGame(bool test = false) {
    game.reset();
    if (!freshDevice) finishTutorialOnce();
    GameOptions opts;
    opts.dataDir = dir.path();
    opts.test = test;
    opts.clock = 1'700'000'000.0;
    game = std::make_unique<Game>(opts);
  }
  void SetUp() override { startGame(); }
  void TearDown() override { game.reset(); }

  void step(int frames = 1, float dt = kFrame) {
    for (int i = 0; i < frames; ++i) game->step(dt);
  }
  World& world() { return game->world(); }

  // Unless a test asks for a device on its first run, the game runs as on one that has
  // been through the tutorial: no restart at the first launch, nothing shown over the
  // interface. A value the game stored since is kept.
  void finishTutorialOnce() {
    Prefs store(dir.path() / "prefs.sqlite");
    if (store.hasKey(Training::kUpgradeKey)) return;
    store.setInt(Training::kUpgradeKey, 1);
    store.setInt(Training::kIdKey, Training::kFinished);
  }

  TempDataDir dir;
  std::unique_ptr<Game> game;
  bool freshDevice = false;  // set before startGame() for a device on its first run
};
