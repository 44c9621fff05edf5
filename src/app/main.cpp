#include <iostream>

#include "app/CommandLine.h"
#include "app/Driver.h"
#include "app/Settings.h"
#include "core/GameVersion.h"
#include "platform/SocketIoClient.h"
#ifdef KESTRUNE_HAS_WINDOW
#include "render/WindowPlay.h"
#endif

namespace {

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

// The services' addresses: the command line's, else the settings file's; none offline.
void resolveServices(CommandLine& cl) {
  if (cl.offline) {
    cl.gameServer.clear();
    cl.accountUrl.clear();
    return;
  }
  std::string refused;
  const ServiceSettings file = loadServiceSettings(cl.game.dataDir, &refused);
  if (!refused.empty()) std::cerr << "kestrune: settings ignored: " << refused << "\n";
  const ServiceSettings services = mergeServiceSettings(file, cl.gameServer, cl.accountUrl);
  cl.gameServer = services.gameServer;
  cl.accountUrl = services.accountUrl;
  if (!cl.gameServer.empty() && !SocketIoClient::usableUrl(cl.gameServer))
    std::cerr << "kestrune: the game server address " << cl.gameServer << " is not http://host:port; playing offline\n";
  cl.game.gameServer = cl.gameServer;
  cl.game.accountUrl = cl.accountUrl;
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
  if (!cl.error.empty()) {
    std::cerr << "kestrune: " << cl.error << "\n";
    return 2;
  }
  resolveServices(cl);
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
