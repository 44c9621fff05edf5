#include <fstream>
#include <iostream>
#include <sstream>

#include "app/CommandLine.h"
#include "app/Driver.h"
#include "platform/Json.h"
#ifdef KESTRUNE_HAS_WINDOW
#include "render/WindowPlay.h"
#endif

namespace {

// The account service: --account-url, else the member "accountUrl" of settings.json in
// the data folder; a file that cannot be read gives none.
std::string accountService(const CommandLine& cl) {
  if (!cl.accountUrl.empty()) return cl.accountUrl;
  std::ifstream file(cl.game.dataDir / "settings.json");
  if (!file) return {};
  std::stringstream text;
  text << file.rdbuf();
  try {
    Json settings = parseJson(text.str());
    if (settings.is_object() && settings.contains("accountUrl") && settings["accountUrl"].is_string())
      return settings["accountUrl"].get<std::string>();
  } catch (const FormatError&) {
    std::cerr << "kestrune: settings.json is not JSON; its settings are not used\n";
  }
  return {};
}

int runHeadless(const CommandLine& cl) {
  try {
    Game game(cl.game);
    Driver driver(game, cl.dt);
    return driver.run(std::cin, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "kestrune: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  cl.game.accountUrl = accountService(cl);
  if (cl.help) {
    std::cout << helpText();
    return 0;
  }
  if (!cl.error.empty()) {
    std::cerr << "kestrune: " << cl.error << "\n";
    return 2;
  }
  if (cl.headless) {
    if (!cl.screenshot.empty()) {
      std::cerr << "kestrune: --screenshot draws in a window and cannot go with --headless\n";
      return 2;
    }
    return runHeadless(cl);
  }
#ifdef KESTRUNE_HAS_WINDOW
  try {
    return runInWindow(cl.game, WindowRun{cl.screenshot, cl.frames, cl.dt});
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
