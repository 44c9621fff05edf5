#pragma once
// The bootstrap shared by the executable, the headless driver and the scenario tests:
// the device settings, the preferences store, and the world with its content and scene.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class World;
class Prefs;

struct GameOptions {
  std::filesystem::path dataDir;     // the preferences file lives here; empty: the device's data folder
  bool test = false;                 // Main.test
  std::string language = "English";  // the device's system language
  uint64_t seed = 1;
  std::optional<double> clock;  // UTC seconds to set the device clock to; none: the system clock
  std::string accountUrl;       // the account service (scheme, host, port); empty: offline
  std::string gameServer;       // the game server's address; empty: offline
  std::string caFile;           // trusted for wss and https besides the system's store; empty: none
  bool recordReplays = false;   // waves and matches write replays to the data folder
  // What a replay's hash may cost of each second (the next one waits the longer); a test that
  // counts the hashes lifts it, as a slow build would thin them out.
  double replayHashBudgetMs = 4;
};

namespace replay {
class Recorder;
}

class Game {
 public:
  explicit Game(GameOptions opts);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  World& world();
  Prefs& prefs();
  // Whether the game's writes reach its store file (false: a session that cannot save).
  bool saving() const;
  // What the player must act on about the saved game, a line each, oldest first (the
  // window shows it over everything), and a number that changes with it.
  static std::vector<std::string> saveNotices();
  static int saveNoticesVersion();
  const GameOptions& options() const { return opts_; }

  // One frame: the device clock moves on with game time, then the world steps.
  void step(float dt);

  // The session's recorder, or nullptr when it records no replays.
  replay::Recorder* recorder() { return recorder_.get(); }

  // The running game, or nullptr.
  static Game* current() { return current_; }

 private:
  void tearDown();

  GameOptions opts_;
  std::unique_ptr<Prefs> prefs_;
  std::unique_ptr<World> world_;
  std::unique_ptr<replay::Recorder> recorder_;
  static inline Game* current_ = nullptr;
};

// Adds the engine systems the game runs on: HTTP, the UI layer, physics with the touch
// on colliders, and navigation.
void installEngineSystems(World& world);
