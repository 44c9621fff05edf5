/*
 * Turns the program's arguments into a CommandLine value and holds the help text. parseCommandLine
 * starts from the device's defaults and walks the arguments once, left to right, so an option
 * given twice keeps its last value. Bad input neither throws nor stops the walk: the first message
 * stays in the error field, which a caller has to check before using the rest.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <cmath>

#include "platform/Device.h"

// This text and the option chain in parseCommandLine are kept in step by hand: an option added to
// one has to be added to the other.
const char* helpText() {
  return R"(Usage: kestrune [options]

Plays Kestrune. With --headless the game runs without a window and reads one JSON
command per line on standard input, answering one JSON line each on standard output
(see docs/driver.md).

Options:
  --headless            run the JSON-lines driver instead of the window
  --data-dir DIR        where the preferences file lives (default: the XDG data folder,
                        $XDG_DATA_HOME/kestrune or ~/.local/share/kestrune)
  --game-server URL     the socket.io game server, http:// or ws://, or over TLS
                        https:// or wss:// (default: none, offline)
  --account-url URL     the account service base URL, http:// or https://
                        (default: none, offline)
  --ca-file FILE        a PEM file of CA certificates trusted for wss and https besides
                        the system's store (default: the system's store alone)
                        (all three also from settings.json in the data folder,
                        docs/settings.md)
  --offline             play without the services, whatever the settings say
  --language NAME       the device's system language, e.g. English or Russian
                        (default: from LANG)
  --seed N              seed of the game's random numbers (default 1)
  --clock UTC_SECONDS   set the device clock; it then runs on with game time
  --dt SECONDS          frame time of the driver's steps (default 1/60)
  --test                lay out the test base instead of the normal start
  --screenshot FILE     render frames in a window and write a PNG (with --frames N)
  --frames N            frames to render before the screenshot (default 1)
  --script FILE         with --screenshot: driver commands (one JSON line each, as with
                        --headless) run first, to set the scene the picture shows
  --replay FILE         play a replay back (in the window; with --headless, check its
                        state hashes and print them, see docs/driver.md)
  --version             print the game's version
  --help                show this text
)";
}

namespace {

// The whole text has to be the number: for "1.5x" the parse stops at the x, short of the end, and
// the answer is false, though out may already hold 1.5. from_chars also reads "inf" and "nan",
// hence the finite check.
bool readDouble(const std::string& s, double& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end && std::isfinite(out);
}

// For an unsigned type from_chars takes no minus sign, so "-1" fails instead of wrapping round; a
// number too big for 64 bits fails through ec.
bool readUnsigned(const std::string& s, uint64_t& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  cl.game.dataDir = Device::defaultDataFolder();
  cl.game.language = Device::environmentLanguage();
  auto fail = [&cl](std::string msg) {
    // Later messages are dropped because they may only follow from the first: the value after an
    // unknown option is itself read as an option.
    if (cl.error.empty()) cl.error = std::move(msg);
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i past the value so that the loop doesn't read it as an option. The next argument is
    // taken whatever it looks like, even with leading dashes.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        fail(a + " needs a value");
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--headless") cl.headless = true;
    else if (a == "--help" || a == "-h") cl.help = true;
    else if (a == "--version") cl.version = true;
    else if (a == "--test") cl.game.test = true;
    else if (a == "--offline") cl.offline = true;
    else if (a == "--data-dir") {
      if (value(v)) cl.game.dataDir = v;
    } else if (a == "--game-server") {
      if (value(v)) cl.gameServer = v;
    } else if (a == "--account-url") {
      if (value(v)) cl.accountUrl = v;
    } else if (a == "--ca-file") {
      if (value(v)) cl.caFile = v;
    } else if (a == "--language") {
      if (value(v)) cl.game.language = v;
    } else if (a == "--screenshot") {
      if (value(v)) cl.screenshot = v;
    } else if (a == "--script") {
      if (value(v)) cl.script = v;
    } else if (a == "--replay") {
      if (value(v)) cl.replay = v;
    } else if (a == "--seed") {
      uint64_t n = 0;
      // Three outcomes: a missing value has already set the error and leaves v empty, so nothing
      // is stored; an unreadable one ends in fail; only a good one reaches the assignment. The
      // other numeric options follow the same pattern.
      if (value(v) && !readUnsigned(v, n)) fail("--seed takes a whole number");
      else if (!v.empty()) cl.game.seed = n;
    } else if (a == "--clock") {
      double d = 0;
      if (value(v) && !readDouble(v, d)) fail("--clock takes seconds since 1970");
      else if (!v.empty()) cl.game.clock = d;
    } else if (a == "--dt") {
      double d = 0;
      // The least frame time "step" takes; below it a float frame is 0 or close to it.
      if (value(v) && (!readDouble(v, d) || d < 1e-6 || d > 1)) fail("--dt takes seconds from 0.000001 to 1");
      else if (!v.empty()) cl.dt = static_cast<float>(d);
    } else if (a == "--frames") {
      uint64_t n = 0;
      // readUnsigned has to come first, as n means nothing until it succeeds. The upper limit also
      // keeps the cast to int in range.
      if (value(v) && (!readUnsigned(v, n) || n == 0 || n > 1000000)) fail("--frames takes a whole number from 1");
      else if (!v.empty()) cl.frames = static_cast<int>(n);
    } else {
      fail("unknown option " + a + " (see --help)");
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (!cl.script.empty() && cl.screenshot.empty()) fail("--script goes with --screenshot");
  return cl;
}
