/*
 * Opens an SDL window with a current OpenGL 3.3 core context and keeps a framebuffer object that
 * can be drawn to, shown scaled in the window and saved as a PNG. open() makes up to two attempts
 * through tryOpen(), with close() between them, because a failed attempt leaves what it had
 * started in the members. The offscreen frame's calls go to whichever context is current, so the
 * window must be open with openGL on before create(), and must outlive the frame.
 */
#include "render/Window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <iostream>

#include "render/PointerQueue.h"

namespace {
// A variable set to nothing counts as unset, so an empty DISPLAY is treated like none.
bool set(const char* name) {
  const char* v = SDL_getenv(name);
  return v && *v;
}
}  // namespace

Window::~Window() { close(); }

// Goes in reverse order of making: context, window, then SDL itself. Each step has its own guard
// and the members are cleared, so it can follow an attempt that stopped halfway and can run twice,
// as when open() fails and the destructor comes after.
void Window::close() {
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  if (sdlStarted_) SDL_Quit();
  context_ = nullptr;
  window_ = nullptr;
  sdlStarted_ = false;
}

bool Window::tryOpen(const WindowSettings& s) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error_ = std::string("the video system did not start: ") + SDL_GetError();
    return false;
  }
  // Set only after SDL_Init succeeds, so that close() calls SDL_Quit for this attempt alone.
  sdlStarted_ = true;
  const std::string name = driver();
  // SDL settles for a driver that shows nothing when no display answers; play needs one.
  if (!s.offscreenFallback && !set("SDL_VIDEODRIVER") && (name == "offscreen" || name == "dummy")) {
    error_ = "no display answers (DISPLAY or WAYLAND_DISPLAY)";
    return false;
  }
  // SDL reads these attributes while creating the window and the context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  int width = s.width, height = s.height;
  SDL_Rect desk;
  if (s.fitToDisplay && SDL_GetDisplayUsableBounds(0, &desk) == 0 && desk.w > 0 && desk.h > 0) {
    // The 1.0 keeps a window that fits from growing. For 720x1280 on a usable desktop of 1920x1040
    // the height decides: 0.92 * 1040 / 1280 = 0.7475, which gives 538x956.
    const double fit = std::min({1.0, 0.92 * desk.w / width, 0.92 * desk.h / height});
    width = std::max(1, static_cast<int>(width * fit));
    height = std::max(1, static_cast<int>(height * fit));
  }
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | (s.openGL ? SDL_WINDOW_OPENGL : 0);
  flags |= s.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (s.resizable) flags |= SDL_WINDOW_RESIZABLE;
  window_ = SDL_CreateWindow("Kestrune", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window_) {
    error_ = std::string("the window did not open: ") + SDL_GetError();
    return false;
  }
  if (!s.openGL) return true;
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    error_ = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  // Needs the context to be current. The version comes as major * 10 + minor, so 3.3 is 33, and 31
  // is reported as "3.1".
  const int version = epoxy_gl_version();
  if (version < 33) {
    error_ =
        "OpenGL 3.3 is needed; the driver offers " + std::to_string(version / 10) + "." + std::to_string(version % 10);
    return false;
  }
  SDL_GL_SetSwapInterval(s.vsync ? 1 : 0);  // a driver without vsync is paced by the loop
  return true;
}

bool Window::open(const WindowSettings& s) {
  error_.clear();
  const bool driverChosen = set("SDL_VIDEODRIVER");
  // No display to ask: go offscreen at once rather than probe every window system.
  const bool offscreenFirst = s.offscreenFallback && !driverChosen && !set("DISPLAY") && !set("WAYLAND_DISPLAY");
  if (offscreenFirst) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (tryOpen(s)) return true;
  // The second attempt overwrites error_, while the warning and the final message both need the
  // first reason.
  const std::string first = error_;
  close();
  if (!s.offscreenFallback || driverChosen || offscreenFirst) return false;
  // SDL reads this hint in SDL_Init, so it works only because close() has shut SDL down first.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (tryOpen(s)) {
    std::cerr << "kestrune: no display (" << first << "); drawing offscreen\n";
    return true;
  }
  error_ = first + "; offscreen drawing failed too: " + error_;
  close();
  return false;
}

std::string Window::driver() const {
  const char* name = SDL_GetCurrentVideoDriver();
  return name ? name : "";
}

void Window::windowSize(int& w, int& h) const { SDL_GetWindowSize(window_, &w, &h); }
void Window::drawableSize(int& w, int& h) const { SDL_GL_GetDrawableSize(window_, &w, &h); }
void Window::swap() { SDL_GL_SwapWindow(window_); }
void Window::bindWindowFramebuffer() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

// ---------------------------------------------------------------- offscreen frame

OffscreenFrame::~OffscreenFrame() {
  // The names stay 0 until create() runs. runInWindow makes a frame for plain play too and never
  // creates it, so there is nothing to delete then.
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_) glDeleteRenderbuffers(1, &color_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
}

// Call once per object. When the framebuffer is incomplete it returns false, and the destructor
// still frees the three objects.
bool OffscreenFrame::create(int width, int height) {
  width_ = width;
  height_ = height;
  glGenFramebuffers(1, &fbo_);
  glGenRenderbuffers(1, &color_);
  glGenRenderbuffers(1, &depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return complete;
}

void OffscreenFrame::bind() const { glBindFramebuffer(GL_FRAMEBUFFER, fbo_); }

void OffscreenFrame::showIn(int drawableWidth, int drawableHeight) const {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The whole window is cleared to black first, so the margins outside the fitted picture don't
  // keep old pixels.
  glViewport(0, 0, drawableWidth, drawableHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const Viewport vp = fitViewport(static_cast<float>(drawableWidth), static_cast<float>(drawableHeight));
  const int x0 = static_cast<int>(vp.x), y0 = static_cast<int>(vp.y);
  glBlitFramebuffer(0, 0, width_, height_, x0, y0, x0 + static_cast<int>(vp.width), y0 + static_cast<int>(vp.height),
                    GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Both sides are tightly packed: 4 bytes a pixel in, 3 out, alpha dropped. With width 2 and height
// 3, output row 0 reads from byte (3 - 1 - 0) * 2 * 4 = 16, the last row, and output row 2 from
// byte 0.
void flipRowsToRgb(const std::vector<unsigned char>& rgba, int width, int height, std::vector<unsigned char>& rgb) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  rgb.resize(w * h * 3);
  for (size_t row = 0; row < h; ++row) {
    const unsigned char* src = rgba.data() + (h - 1 - row) * w * 4;
    unsigned char* dst = rgb.data() + row * w * 3;
    for (size_t x = 0; x < w; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
}

bool OffscreenFrame::writePng(const std::string& path) const {
  std::vector<unsigned char> rgba(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }  // errors of earlier calls are not this read's
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  // No padding between rows: flipRowsToRgb steps by exactly width * 4 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // glReadPixels returns nothing, so a failed read shows only here; without the test a black
  // picture would be written as if it were the frame.
  if (glGetError() != GL_NO_ERROR) return false;
  std::vector<unsigned char> rgb;
  flipRowsToRgb(rgba, width_, height_, rgb);
  return stbi_write_png(path.c_str(), width_, height_, 3, rgb.data(), width_ * 3) != 0;
}
