#include "render/WindowPlay.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <iostream>
#include <thread>

#include "app/Driver.h"
#include "app/Game.h"
#include "app/Replay.h"
#include "content/ReplayContent.h"
#include "platform/Input.h"
#include "platform/World.h"
#include "render/PointerQueue.h"
#include "render/Renderer.h"
#include "render/Sound.h"
#include "render/Window.h"
#include "render/WindowInput.h"
#include "render/WindowReplay.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFramePeriod = 1.0 / 60.0;
// A longer frame (the window dragged, the machine busy) counts as this long, as engines
// cap their frame time, so that nothing jumps through walls.
constexpr double kMaxFrameTime = 1.0 / 3.0;

// What the player must know about the saved game, over everything; rebuilt only when
// the notices change.
void showNotices(Renderer& renderer, int& shownVersion) {
  const int version = Game::saveNoticesVersion();
  if (version == shownVersion) return;
  shownVersion = version;
  std::string notice;
  for (const std::string& line : Game::saveNotices()) notice += (notice.empty() ? "" : "\n") + line;
  renderer.setNotice(std::move(notice));
}

// Runs the scene's driver commands; a refused one fails the picture, which would not
// show what the script meant.
bool runScript(Game& game, const WindowRun& run) {
  std::ifstream in(run.script);
  if (!in) {
    std::cerr << "kestrune: cannot read the script " << run.script << "\n";
    return false;
  }
  Driver driver(game, run.dt);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const Json reply = Json::parse(driver.handle(line));
    if (!reply.value("ok", false)) {
      std::cerr << "kestrune: " << run.script << ":" << number << ": " << reply.value("error", "refused") << "\n";
      return false;
    }
    if (driver.quitRequested()) break;
  }
  return true;
}

int takePicture(Game& game, Window& window, WindowInput& input, Renderer& renderer, OffscreenFrame& frame,
                const WindowRun& run) {
  if (!run.script.empty() && !runScript(game, run)) return 1;
  int noticesShown = -1;
  for (int i = 0; i < run.frames; ++i) {
    showNotices(renderer, noticesShown);
    if (!input.poll()) {
      std::cerr << "kestrune: the window was closed before the picture was taken\n";
      return 1;
    }
    game.step(run.dt);
    frame.bind();
    renderer.drawFrame(game.world(), frame.width(), frame.height(), nullptr, game.world().time(), run.dt);
    if (i == run.frames - 1 && !frame.writePng(run.screenshot)) {
      std::cerr << "kestrune: could not write " << run.screenshot << "\n";
      return 1;
    }
    int w = 0, h = 0;
    window.drawableSize(w, h);
    frame.showIn(w, h);
    window.swap();
  }
  std::cerr << "kestrune: wrote " << run.screenshot << " (" << frame.width() << "x" << frame.height() << ", frame "
            << run.frames << ", video driver " << window.driver() << ")\n";
  return 0;
}

// Plays until the window closes (false) or the main panel asks for the last replay (true).
bool play(Game& game, Window& window, WindowInput& input, Renderer& renderer) {
  SoundPlayer sound;
  sound.open();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFramePeriod));
  auto last = Clock::now();
  auto next = last + period;
  int noticesShown = -1;
  while (input.poll()) {
    showNotices(renderer, noticesShown);
    const auto now = Clock::now();
    const float dt = static_cast<float>(std::min(std::chrono::duration<double>(now - last).count(), kMaxFrameTime));
    last = now;
    game.step(dt);
    if (ReplayButton::takeRequest()) return true;
    sound.update();
    int w = 0, h = 0;
    window.drawableSize(w, h);
    Window::bindWindowFramebuffer();
    renderer.drawFrame(game.world(), w, h, input.focusedField(), game.world().time(), dt);
    window.swap();
    // Vsync usually paces the loop; without it (some drivers, no compositor) sleep.
    if (Clock::now() < next) std::this_thread::sleep_until(next);
    next += period;
    if (next < Clock::now()) next = Clock::now() + period;  // fell behind: do not race to catch up
  }
  // Closing the window is the app going away, as on a phone: the game hears it lose focus
  // (it notes the time for the mines' catch-up).
  if (game.world().hasFocus()) game.world().setFocus(false);
  return false;
}

}  // namespace

int runInWindow(const GameOptions& options, const WindowRun& run) {
  const bool picture = !run.screenshot.empty();
  WindowSettings settings;
  settings.width = Screen::width;
  settings.height = Screen::height;
  if (picture) {
    settings.hidden = true;
    settings.resizable = false;
    settings.vsync = false;
    settings.fitToDisplay = false;
    settings.offscreenFallback = true;
  }
  Window window;
  if (!window.open(settings)) {
    std::cerr << "kestrune: " << window.error() << "\n";
    if (!picture) std::cerr << "kestrune: no display to play on; `kestrune --headless` plays without one\n";
    return 2;
  }
  OffscreenFrame frame;
  if (picture && !frame.create(Screen::width, Screen::height)) {
    std::cerr << "kestrune: the OpenGL driver cannot draw offscreen\n";
    return 1;
  }
  int w = 0, h = 0;
  window.drawableSize(w, h);
  Renderer renderer;
  if (!renderer.init(picture ? 1.0f : fitViewport(static_cast<float>(w), static_cast<float>(h)).scale())) return 1;
  if (picture) {
    Game game(options);
    WindowInput input(window, game.world());
    input.ignorePlayer(true);
    return takePicture(game, window, input, renderer, frame, run);
  }
  for (;;) {
    {
      Game game(options);
      WindowInput input(window, game.world());
      if (!play(game, window, input, renderer)) return 0;
      // The replay takes the window as another app would: the game hears it lose focus
      // (and saves); it comes back from its saved game when the replay is left.
      if (game.world().hasFocus()) game.world().setFocus(false);
    }
    const auto last = replay::last(options.dataDir);
    if (last && !playReplayInWindow(last->string(), window, renderer)) return 0;
  }
}
