/*
 * Plays a recorded game in a window, with pause, speed and seeking. The window's events reach
 * handle() through a WindowInput that ignores the player, and handle() only notes wishes in
 * Controls. The frame loop carries them out after poll() returns, because going back destroys and
 * remakes both the player and the input, which must not happen inside the input's own poll.
 * playReplayInWindow borrows its window and renderer, so it can run between two games;
 * runReplayInWindow makes its own for a single file.
 */
#include "render/WindowReplay.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "app/Game.h"
#include "app/Replay.h"
#include "platform/Input.h"
#include "platform/World.h"
#include "render/PointerQueue.h"
#include "render/Renderer.h"
#include "render/Window.h"
#include "render/WindowInput.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFramePeriod = 1.0 / 60.0;
constexpr long kArrowFrames = 5 * 60;  // the arrow keys move about 5 seconds

// seekTo and moveBy are requests for one frame: the loop clears them once done, and of several in
// one poll the last wins. The other fields keep their value from frame to frame.
struct Controls {
  bool paused = false;
  int speed = 1;
  bool leave = false;
  std::optional<float> seekTo;  // 0 to 1 along the bar
  std::optional<long> moveBy;   // frames
  bool dragging = false;
};

// The fraction along the bar under a window point, when the point is on the bar.
std::optional<float> onBar(Window& window, int x, int y) {
  int w = 0, h = 0;
  window.windowSize(w, h);
  int dw = 0, dh = 0;
  window.drawableSize(dw, dh);
  if (w <= 0 || h <= 0 || dh <= 0) return std::nullopt;
  // Events come in window points and the bar's height is in scaled units, so both are compared as
  // fractions of the height. A drawable 2560 pixels high at scale 2 is 1280 units; a bar of 64
  // units would start at 1 - 64 / 1280 = 0.95.
  const float scale = fitViewport(static_cast<float>(dw), static_cast<float>(dh)).scale();
  const float displayHeight = static_cast<float>(dh) / (scale > 0 ? scale : 1.0f);
  const float barTop = 1.0f - Renderer::kReplayBarHeight / displayHeight;
  if (static_cast<float>(y) / static_cast<float>(h) < barTop) return std::nullopt;
  return std::clamp(static_cast<float>(x) / static_cast<float>(w), 0.0f, 1.0f);
}

void handle(const SDL_Event& e, Window& window, Controls& c) {
  if (e.type == SDL_KEYDOWN) {
    switch (e.key.keysym.sym) {
      case SDLK_SPACE: c.paused = !c.paused; break;
      case SDLK_1: c.speed = 1; break;
      case SDLK_4: c.speed = 4; break;
      case SDLK_LEFT: c.moveBy = -kArrowFrames; break;
      case SDLK_RIGHT: c.moveBy = kArrowFrames; break;
      case SDLK_ESCAPE: c.leave = true; break;
      default: break;
    }
  } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
    if (auto f = onBar(window, e.button.x, e.button.y)) {
      c.seekTo = *f;
      c.dragging = true;
    }
  } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
    c.dragging = false;
  } else if (e.type == SDL_MOUSEMOTION && c.dragging) {
    int w = 0, h = 0;
    window.windowSize(w, h);
    // Once a drag has begun only x counts, so the pointer may slip off the bar; beyond the
    // window's sides the clamp holds it at either end.
    if (w > 0) c.seekTo = std::clamp(static_cast<float>(e.motion.x) / static_cast<float>(w), 0.0f, 1.0f);
  }
}

}  // namespace

bool playReplayInWindow(const std::string& file, Window& window, Renderer& renderer) {
  std::unique_ptr<replay::Player> player;
  std::unique_ptr<WindowInput> input;
  Controls controls;
  // The replay's game is made again from its start to go back.
  auto open = [&]() -> bool {
    // The input refers to the world of the player's game, so it goes first.
    input.reset();
    player.reset();
    try {
      player = std::make_unique<replay::Player>(file);
      player->launch();
    } catch (const std::exception& e) {
      std::cerr << "kestrune: " << e.what() << "\n";
      player.reset();
      return false;
    }
    input = std::make_unique<WindowInput>(window, player->game().world());
    input->ignorePlayer(true);
    input->onIgnoredEvent([&window, &controls](const SDL_Event& e) { handle(e, window, controls); });
    return true;
  };
  // Forward means stepping through every frame between; back means a fresh start and stepping up
  // again. From frame 1000, the right arrow costs 300 steps to 1300, while the left one replays
  // from the start to 700. It ends early when stepFrame() returns false.
  auto seek = [&](long frame) {
    frame = std::max(0L, frame);
    if (frame < player->frame() && !open()) return;
    while (player->frame() < frame && player->stepFrame()) {
    }
  };
  // True, as the window is still open: the caller may go on with its game.
  if (!open()) return true;
  // At least 1, because the bar's fractions are divided by it.
  const long total = std::max(1L, player->recordedFrames());
  seek(player->recordedBegin());

  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFramePeriod));
  auto next = Clock::now() + period;
  bool windowOpen = true;
  while ((windowOpen = input->poll()) && !controls.leave) {
    // With a total of 3600, a click at 0.25 goes to frame 900. Seeking works while paused too, and
    // a move in the same frame counts from where the seek ended.
    if (controls.seekTo) seek(static_cast<long>(*controls.seekTo * static_cast<float>(total)));
    if (controls.moveBy) seek(player->frame() + *controls.moveBy);
    controls.seekTo.reset();
    controls.moveBy.reset();
    if (!controls.paused)
      for (int i = 0; i < controls.speed; ++i)
        if (!player->stepFrame()) {
          // When no further step can be made the replay pauses instead of leaving, so the last
          // frame stays up and the bar can still be used.
          controls.paused = true;
          break;
        }
    const replay::Outcome& o = player->outcome();
    std::string label = std::filesystem::path(file).filename().string();
    label += "   frame " + std::to_string(player->frame()) + " / " + std::to_string(total) + "   " +
             std::to_string(controls.speed) + "x" + (controls.paused ? "   paused" : "") +
             "\nSpace pause   1 / 4 speed   arrows 5 s   click the bar to move   Esc leave";
    renderer.setReplayBar(Renderer::ReplayBar{static_cast<float>(player->frame()) / static_cast<float>(total),
                                              static_cast<float>(player->recordedBegin()) / static_cast<float>(total),
                                              label});
    std::string notice;
    if (o.first)
      notice = "This game differs from the recording from frame " + std::to_string(o.first->frame) +
               (o.first->sections.empty() ? std::string() : " (" + o.first->sections.front() + ")");
    if (!o.stop.empty()) notice += (notice.empty() ? "" : "\n") + o.stop;
    renderer.setNotice(notice);
    int w = 0, h = 0;
    window.drawableSize(w, h);
    Window::bindWindowFramebuffer();
    World& world = player->game().world();
    renderer.drawFrame(world, w, h, nullptr, world.time(), static_cast<float>(kFramePeriod));
    window.swap();
    if (Clock::now() < next) std::this_thread::sleep_until(next);
    next += period;
    // A long seek can take many periods; starting again from now avoids a burst of frames without
    // any wait.
    if (next < Clock::now()) next = Clock::now() + period;
  }
  // The renderer is the caller's and may draw a game next, which must not show the replay's bar or
  // notice.
  renderer.setReplayBar(std::nullopt);
  renderer.setNotice("");
  input.reset();
  player.reset();
  // Input is reached through static calls and outlasts this replay's game, so it is reset before
  // another game starts.
  Input::reset();
  // False only when the window was closed; leaving with Escape gives true.
  return windowOpen;
}

int runReplayInWindow(const std::string& file) {
  // Refused before a window opens, with the reason.
  try {
    // Made only for the exception its constructor may throw. An error from launch() comes later,
    // with the window already open.
    replay::Player check(file);
  } catch (const std::exception& e) {
    std::cerr << "kestrune: " << e.what() << "\n";
    return 2;
  }
  WindowSettings settings;
  settings.width = Screen::width;
  settings.height = Screen::height;
  Window window;
  if (!window.open(settings)) {
    std::cerr << "kestrune: " << window.error() << "\n"
              << "kestrune: no display to play on; `kestrune --headless --replay FILE` checks it without one\n";
    return 2;
  }
  int w = 0, h = 0;
  window.drawableSize(w, h);
  Renderer renderer;
  if (!renderer.init(fitViewport(static_cast<float>(w), static_cast<float>(h)).scale())) return 1;
  // The result is not needed: with no game to return to, leaving and closing the window both end
  // the run.
  playReplayInWindow(file, window, renderer);
  return 0;
}
