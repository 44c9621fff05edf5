#pragma once
// The headless driver: one JSON command per line in, one JSON reply per line out.
// Its reference is docs/driver.md.
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>

#include "app/Game.h"
#include "platform/Json.h"

class Driver {
 public:
  // dt: the frame time of "run" and of "step" without "dt"; at least 1e-6 s.
  Driver(Game& game, float dt);

  // Handles one command line and returns the reply line (without newline).
  std::string handle(std::string_view line);
  bool quitRequested() const { return quit_; }
  // Reads commands until "quit" or the end of input. Returns the exit code.
  int run(std::istream& in, std::ostream& out);

  // Advances the game by whole frames.
  void stepFrames(long frames, float dt);

  using Handler = std::function<Json(const Json& cmd)>;
  // Adds a command (game areas add theirs; see addInputCommands).
  void addCommand(std::string name, Handler handler) { commands_[std::move(name)] = std::move(handler); }
  Game& game() { return game_; }
  float frameTime() const { return dt_; }

 private:
  void addCommands();
  Json runSeconds(const Json& cmd);

  Game& game_;
  float dt_;
  bool quit_ = false;
  std::map<std::string, Handler> commands_;
};

// Thrown by a command handler for input it refuses; the reply carries the message.
struct DriverError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "press", "tap", "pointer" and "type": the finger and the keyboard (DriverInput.cpp).
void addInputCommands(Driver& driver);

// The snapshots the driver answers with; each game area adds its own section.
Json stateSnapshot(Game& game);
Json catalogueSnapshot();
Json uiSnapshot(World& world);
Json prefsSnapshot(Prefs& prefs);
// "replay": whether a replay is being written, and the newest replay of the data folder.
Json replayStateSnapshot(Game& game);
