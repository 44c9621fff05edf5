#pragma once
// The SDL window with its OpenGL 3.3 core context, and an offscreen frame the size of
// the game's screen for pictures taken by scripts.
#include <string>
#include <vector>

struct SDL_Window;

struct WindowSettings {
  int width = 720;  // window points
  int height = 1280;
  bool hidden = false;  // a window for pictures only
  bool resizable = true;
  bool vsync = true;
  bool fitToDisplay = true;  // shrink, keeping the shape, to fit the desktop
  bool openGL = true;        // off: a window for events only, without a GL context
  // When no display can open the window, render through SDL's offscreen driver (EGL).
  bool offscreenFallback = false;
};

class Window {
 public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // False, with error() telling why, when no window with a GL 3.3 context can be had.
  bool open(const WindowSettings& settings);
  const std::string& error() const { return error_; }
  // The video driver in use ("x11", "wayland", "offscreen", ...).
  std::string driver() const;

  SDL_Window* handle() const { return window_; }
  void windowSize(int& w, int& h) const;    // points: the unit of pointer events
  void drawableSize(int& w, int& h) const;  // pixels
  void swap();
  // Makes the window's own framebuffer the target of drawing again.
  static void bindWindowFramebuffer();

 private:
  bool tryOpen(const WindowSettings& settings);
  void close();

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool sdlStarted_ = false;
  std::string error_;
};

// A framebuffer object of a fixed size: the frame is drawn here, read back and shown.
class OffscreenFrame {
 public:
  OffscreenFrame() = default;
  ~OffscreenFrame();
  OffscreenFrame(const OffscreenFrame&) = delete;
  OffscreenFrame& operator=(const OffscreenFrame&) = delete;

  bool create(int width, int height);
  void bind() const;
  // Copies the frame, scaled to fit, onto the window's own framebuffer.
  void showIn(int drawableWidth, int drawableHeight) const;
  // Writes the frame as an RGB PNG, top row first. False when the file cannot be written.
  bool writePng(const std::string& path) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  unsigned fbo_ = 0, color_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
};

// Turns rows read from OpenGL (bottom row first, RGBA) into image rows (top row first, RGB).
void flipRowsToRgb(const std::vector<unsigned char>& rgbaBottomUp, int width, int height,
                   std::vector<unsigned char>& rgbTopDown);
