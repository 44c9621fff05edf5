/*
 * Turns the command line into one run of the program: help or version text, a replay, a game in a
 * window, or a game driven through standard input and output. Replays branch off before the
 * service addresses are resolved and before recording is switched on. For a game, the resolved
 * addresses are copied into the game's own options first, because the game is built from those.
 * Exit code 2 means options that cannot be honoured, and 1 an exception that ended a game.
 */
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/CommandLine.h"
#include "app/Driver.h"
#include "app/Replay.h"
#include "app/Settings.h"
#include "core/GameVersion.h"
#include "platform/Prefs.h"
#include "platform/SocketIoClient.h"
#include "platform/Tls.h"
#ifdef KESTRUNE_HAS_WINDOW
#include "render/WindowPlay.h"
#include "render/WindowReplay.h"
#endif

namespace {

// For the tests of the saved game's safety: KESTRUNE_KILL_AT_WRITE_STEP=N kills the game
// at the N-th step of landing writes in its store (counted from launch), naming the step
// on standard error first.
void killAtWriteStepForTests() {
  const char* at = std::getenv("KESTRUNE_KILL_AT_WRITE_STEP");
  // Unset or empty leaves the hook uninstalled.
  if (!at || !*at) return;
  // Both values are static because the hook is a lambda without captures. Text that is no number
  // gives 0, which the counter never matches on its way up, since it is raised before the
  // comparison and so starts at 1.
  static const long target = std::strtol(at, nullptr, 10);
  static std::atomic<long> steps{0};
  Prefs::writeStepForTest = [](Prefs::WriteStep step) {
    if (++steps != target) return;
    // Indexed by the numeric value of WriteStep, so the order here must follow that enum.
    static const char* const names[] = {"begin", "begun", "written", "committing", "committed"};
    std::cerr << "kestrune: killed at the write step " << names[static_cast<int>(step)] << std::endl;
    // SIGKILL cannot be caught: no destructor or exit handler gets to tidy the store, as in a real
    // crash.
    std::raise(SIGKILL);
  };
}

int runHeadless(const CommandLine& cl) {
  // The game is built inside the try, so a failing start is reported in the same way as a failure
  // in mid-run.
  try {
    Game game(cl.game);
    Driver driver(game, cl.dt);
    return driver.run(std::cin, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "kestrune: " << e.what() << "\n";
    return 1;
  }
}

// The services' addresses: the command line's, else the settings file's; none offline.
void resolveServices(CommandLine& cl) {
  // Offline returns before the settings file is read, so a damaged file brings no message here.
  if (cl.offline) {
    cl.gameServer.clear();
    cl.accountUrl.clear();
    cl.caFile.clear();
    return;
  }
  std::string refused;
  const ServiceSettings file = loadServiceSettings(cl.game.dataDir, &refused);
  if (!refused.empty()) std::cerr << "kestrune: settings ignored: " << refused << "\n";
  const ServiceSettings services = mergeServiceSettings(file, cl.gameServer, cl.accountUrl, cl.caFile, cl.game.dataDir);
  cl.gameServer = services.gameServer;
  cl.accountUrl = services.accountUrl;
  cl.caFile = services.caFile;
  // This check and the next one only report; the values are passed on to the game unchanged.
  if (!cl.gameServer.empty() && !SocketIoClient::usableUrl(cl.gameServer))
    std::cerr << "kestrune: the game server address " << cl.gameServer
              << " is not http(s)://host:port or ws(s)://host:port; playing offline\n";
  // An unusable CA file trusts nothing more: servers signed by its CA are then refused.
  if (!cl.caFile.empty())
    if (std::string why = tls::checkCaFile(cl.caFile); !why.empty())
      std::cerr << "kestrune: the CA file " << cl.caFile << " " << why << "; only the system's store is trusted\n";
  cl.game.gameServer = cl.gameServer;
  cl.game.accountUrl = cl.accountUrl;
  cl.game.caFile = cl.caFile;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (cl.help) {
    std::cout << helpText();
    return 0;
  }
  if (cl.version) {
    std::cout << "kestrune " << kGameVersion << "\n";
    return 0;
  }
  // Tested after help and version, so those still answer when another option is wrong.
  if (!cl.error.empty()) {
    std::cerr << "kestrune: " << cl.error << "\n";
    return 2;
  }
  if (!cl.replay.empty()) {
    if (!cl.screenshot.empty()) {
      std::cerr << "kestrune: --replay and --screenshot cannot go together\n";
      return 2;
    }
#ifdef KESTRUNE_HAS_WINDOW
    if (!cl.headless) return runReplayInWindow(cl.replay);
#else
    if (!cl.headless) std::cerr << "kestrune: this build has no window; checking the replay headless\n";
#endif
    return replay::playHeadless(cl.replay, std::cout, std::cerr);
  }
  resolveServices(cl);
  cl.game.recordReplays = true;
  // Installed before either kind of game is built, so that writes made while it starts are counted
  // too.
  killAtWriteStepForTests();
  if (cl.headless) {
    if (!cl.screenshot.empty()) {
      std::cerr << "kestrune: --screenshot draws in a window and cannot go with --headless\n";
      return 2;
    }
    return runHeadless(cl);
  }
#ifdef KESTRUNE_HAS_WINDOW
  try {
    return runInWindow(cl.game, WindowRun{cl.screenshot, cl.frames, cl.dt, cl.script});
  } catch (const std::exception& e) {
    std::cerr << "kestrune: " << e.what() << "\n";
    return 1;
  }
#else
  if (!cl.screenshot.empty()) {
    std::cerr << "kestrune: this build has no window; --screenshot is not available\n";
    return 2;
  }
  std::cerr << "kestrune: this build has no window; playing through the headless driver\n";
  return runHeadless(cl);
#endif
}
