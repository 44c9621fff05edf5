#include <iostream>

#include "app/CommandLine.h"
#include "app/Driver.h"

int main(int argc, char** argv) {
  CommandLine cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (cl.help) {
    std::cout << helpText();
    return 0;
  }
  if (!cl.error.empty()) {
    std::cerr << "kestrune: " << cl.error << "\n";
    return 2;
  }
  if (!cl.screenshot.empty()) {
    std::cerr << "kestrune: this build has no window; --screenshot is not available\n";
    return 2;
  }
  // The window is not built yet: every launch plays through the driver.
  try {
    Game game(cl.game);
    Driver driver(game, cl.dt);
    return driver.run(std::cin, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "kestrune: " << e.what() << "\n";
    return 1;
  }
}
