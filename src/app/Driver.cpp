/*
 * Runs the game from JSON commands, one line in and one line out. run reads the lines and handle
 * parses each, finds its handler by name in commands_, which the constructor fills, and writes the
 * handler's reply. Handlers either step the game or take a snapshot of it. The argument helpers
 * throw DriverError on bad input and handle turns that into a reply with "ok" false, so a bad
 * command doesn't end the session.
 */
#include "app/Driver.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "app/Replay.h"
#include "app/StateSections.h"
#include "content/ReplayContent.h"
#include "platform/Device.h"
#include "platform/Prefs.h"
#include "platform/World.h"

namespace {

// A missing member and an explicit null look the same to callers. The static null gives the
// returned reference something that outlives the call. cmd has to be an object, which handle
// checks before it calls a handler.
const Json& member(const Json& cmd, const char* name) {
  static const Json missing;
  auto it = cmd.find(name);
  return it == cmd.end() ? missing : *it;
}

// Both limits are inclusive. They apply to a given value only; the fallback is returned unchecked.
double numberArg(const Json& cmd, const char* name, double fallback, double min, double max) {
  const Json& v = member(cmd, name);
  if (v.is_null()) return fallback;
  if (!v.is_number()) throw DriverError(std::string("\"") + name + "\" must be a number");
  double d = v.get<double>();
  if (!std::isfinite(d) || d < min || d > max) throw DriverError(std::string("\"") + name + "\" is out of range");
  return d;
}

bool boolArg(const Json& cmd, const char* name, bool fallback) {
  const Json& v = member(cmd, name);
  if (v.is_null()) return fallback;
  if (!v.is_boolean()) throw DriverError(std::string("\"") + name + "\" must be true or false");
  return v.get<bool>();
}

Json okReply() { return Json{{"ok", true}}; }

// One command never runs more frames than this (about 4.6 game hours at 60 frames a
// second): a script that asks for more asks again, and the driver stays responsive.
constexpr double kMaxFramesPerCommand = 1e6;

// The check comes before the cast because converting a double that doesn't fit into a long is
// undefined.
long checkedFrames(double frames) {
  if (!std::isfinite(frames) || frames > kMaxFramesPerCommand)
    throw DriverError("that is " +
                      std::string(std::isfinite(frames) ? fltText(static_cast<float>(frames)) : "endless") +
                      " frames; one command runs at most 1000000 (split it, or use a longer --dt)");
  return static_cast<long>(frames);
}

}  // namespace

Driver::Driver(Game& game, float dt) : game_(game), dt_(dt) {
  addCommands();
  // A frame of no time starts the scene, so the catalogue and the stock exist before
  // the first command; the clock stays at 0.
  game_.step(0);
}

void Driver::stepFrames(long frames, float dt) {
  for (long i = 0; i < frames; ++i) game_.step(dt);
}

// Seconds become the nearest whole number of frames. Rounding matters because the float nearest
// 1/60 is slightly too large: 10 seconds divided by it gives about 599.99997, which a plain cast
// would cut to 599 instead of 600. Less than half a frame runs nothing.
Json Driver::runSeconds(const Json& cmd) {
  double seconds = numberArg(cmd, "seconds", 0, 0, 86400.0 * 30);
  bool realtime = boolArg(cmd, "realtime", false);
  long frames = checkedFrames(std::round(seconds / dt_));
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < frames; ++i) {
    game_.step(dt_);
    // Each deadline counts from the start, not from the previous frame, so delays don't add up:
    // after a slow frame the next sleeps are shorter or return at once until the run has caught
    // up.
    if (realtime) std::this_thread::sleep_until(start + std::chrono::duration<double>((i + 1) * dt_));
  }
  Json r = okReply();
  r["frames"] = frames;
  r["time"] = game_.world().time();
  return r;
}

// Many handlers capture this, so the driver has to stay at the same address for as long as they
// can be called.
void Driver::addCommands() {
  commands_["step"] = [this](const Json& cmd) {
    double frames = numberArg(cmd, "frames", 1, 0, kMaxFramesPerCommand);
    if (frames != std::floor(frames)) throw DriverError("\"frames\" must be a whole number");
    // Applies to this command alone; dt_ stays as it was for later steps and runs.
    float dt = static_cast<float>(numberArg(cmd, "dt", dt_, 1e-6, 1));
    stepFrames(checkedFrames(frames), dt);
    Json r = okReply();
    r["time"] = game_.world().time();
    return r;
  };
  commands_["run"] = [this](const Json& cmd) { return runSeconds(cmd); };
  commands_["state"] = [this](const Json&) {
    Json r = okReply();
    Json snapshot = stateSnapshot(game_);
    // The sections go beside "ok" at the top level of the reply. "hash" and "replay" are set
    // afterwards and would replace a section's key of the same name.
    for (auto& [k, v] : snapshot.items()) r[k] = std::move(v);
    r["hash"] = replay::hashState(game_).whole;
    r["replay"] = replayStateSnapshot(game_);
    return r;
  };
  commands_["catalogue"] = [](const Json&) {
    Json r = okReply();
    Json snapshot = catalogueSnapshot();
    for (auto& [k, v] : snapshot.items()) r[k] = std::move(v);
    return r;
  };
  commands_["prefs"] = [this](const Json&) {
    Json r = okReply();
    r["prefs"] = prefsSnapshot(game_.prefs());
    return r;
  };
  commands_["ui"] = [this](const Json&) {
    Json r = okReply();
    r["ui"] = uiSnapshot(game_.world());
    return r;
  };
  commands_["focus"] = [this](const Json& cmd) {
    const Json& has = member(cmd, "has");
    // There is no fallback here: a missing "has" arrives as null and is refused.
    if (!has.is_boolean()) throw DriverError("\"has\" must be true or false");
    game_.world().setFocus(has.get<bool>());
    return okReply();
  };
  commands_["clock"] = [](const Json& cmd) {
    const Json& utc = member(cmd, "utc");
    if (!utc.is_number() || !std::isfinite(utc.get<double>()) || utc.get<double>() < 0)
      throw DriverError("\"utc\" must be seconds since 1970");
    Device::setClock(utc.get<double>());
    return okReply();
  };
  addInputCommands(*this);
  commands_["quit"] = [this](const Json&) {
    // Only sets the flag. The reply still goes out, and run stops before it reads another line.
    quit_ = true;
    return okReply();
  };
}

std::string Driver::handle(std::string_view line) {
  Json reply;
  try {
    Json cmd;
    try {
      cmd = Json::parse(line);
    } catch (const std::exception&) {
      // Replaces the parser's own message; the outer handler below catches this one.
      throw DriverError("the line is not JSON");
    }
    if (!cmd.is_object()) throw DriverError("a command is a JSON object");
    const Json& name = member(cmd, "cmd");
    if (!name.is_string()) throw DriverError("\"cmd\" must name a command");
    auto it = commands_.find(name.get<std::string>());
    if (it == commands_.end()) throw DriverError("unknown command \"" + name.get<std::string>() + "\"");
    reply = it->second(cmd);
  } catch (const DriverError& e) {
    // Caught ahead of the general case so that its message reaches the script without the "the
    // command failed" prefix.
    reply = Json{{"ok", false}, {"error", e.what()}};
  } catch (const std::exception& e) {
    reply = Json{{"ok", false}, {"error", std::string("the command failed: ") + e.what()}};
  }
  // A reply means the command's writes are in the store file (or held back by it), so a
  // script may read the file or kill the game once it has the answer.
  game_.prefs().flush();
  return writeJson(reply);
}

int Driver::run(std::istream& in, std::ostream& out) {
  std::string line;
  while (!quit_ && std::getline(in, line)) {
    // A blank line gets no reply, so a script that counts replies must not count it. The \r covers
    // blank lines with Windows line endings.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Flushed each time because a script at the other end of a pipe may wait for this answer
    // before it sends more.
    out << handle(line) << '\n' << std::flush;
  }
  // The end of the session ("quit" or the end of input) is the app going away, as when
  // the window closes: the game hears it lose focus, and saves.
  if (game_.world().hasFocus()) game_.world().setFocus(false);
  return 0;
}

// All sections share one flat object: where two use the same key, the later merge wins, and
// "saving" wins over them all.
Json stateSnapshot(Game& game) {
  Json out = coreStateSnapshot(game);
  auto merge = [&out](Json section) {
    for (auto& [k, v] : section.items()) out[k] = std::move(v);
  };
  merge(paradeStateSnapshot());
  merge(baseStateSnapshot());
  merge(armyStateSnapshot());
  merge(netStateSnapshot());
  merge(netPhpStateSnapshot());
  merge(wavesStateSnapshot());
  merge(tutorialStateSnapshot());
  merge(cameraStateSnapshot());
  out["saving"] = game.saving();
  return out;
}

Json replayStateSnapshot(Game& game) {
  Json out = Json::object();
  const replay::Recorder* recorder = game.recorder();
  // With no recorder this is an empty optional, kept alive by the reference, so "recording" comes
  // out false.
  const auto& open = recorder ? recorder->open() : std::optional<std::filesystem::path>();
  out["recording"] = recorder && open && recorder->recording();
  const auto last = replay::last(game.options().dataDir);
  out["last"] = last ? Json(last->string()) : Json(nullptr);
  out["requested"] = ReplayButton::requested();
  return out;
}

Json prefsSnapshot(Prefs& prefs) {
  Json out = Json::object();
  // Values keep their type: the number 5 stays a number and the text "5" stays text. Anything but
  // an int is read as a string, so a third value type would make std::get throw here.
  for (auto& [key, value] : prefs.all()) {
    if (std::holds_alternative<int>(value)) out[key] = std::get<int>(value);
    else out[key] = std::get<std::string>(value);
  }
  return out;
}
