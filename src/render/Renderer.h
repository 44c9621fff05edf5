#pragma once
// One frame of the windowed view: the scene through the main camera, then the UI model
// and the hit-point bars on top, fitted into the drawable with the screen's aspect.
#include <optional>
#include <string>

#include "render/SceneRenderer.h"
#include "render/UIRenderer.h"

class World;
class InputField;

class Renderer {
 public:
  Renderer() = default;
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Needs the window's GL context current. `pixelScale`: drawable pixels per screen
  // pixel, for sharp text. False, with the reason on standard error, on failure.
  bool init(float pixelScale);

  // Draws the world into the bound framebuffer of this size (pixels). `time` paces the
  // caret and the pulse of a building being placed; `dt` is the frame's time.
  void drawFrame(World& world, int drawableWidth, int drawableHeight, const InputField* focused, double time, float dt);

  // A notice drawn over everything at the top of the screen (empty: none), for what the
  // player must know, such as a game that cannot be saved.
  void setNotice(std::string text) { notice_ = std::move(text); }

  // The bar of a replay being played, along the bottom of the screen (none: no bar).
  struct ReplayBar {
    float played = 0;  // 0 to 1: where playback stands
    float begin = 0;   // 0 to 1: where the wave or match begins
    std::string label;
  };
  static constexpr float kReplayBarHeight = 56;  // screen pixels
  void setReplayBar(std::optional<ReplayBar> bar) { replayBar_ = std::move(bar); }

  const SceneRenderer& scene() const { return scene_; }

 private:
  void drawNotice(float width);
  void drawReplayBar(float width, float height);

  std::string notice_;
  std::optional<ReplayBar> replayBar_;
  SceneRenderer scene_;
  UIRenderer ui_;
  bool imguiStarted_ = false;
  bool backendStarted_ = false;
};
