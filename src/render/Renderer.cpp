/*
 * Draws each frame in two passes: the world inside a letterboxed viewport, then the interface over
 * the whole drawable through ImGui. The scene goes first because its pass gathers the bars and
 * level badges that the interface reads. init must have succeeded before drawFrame is called. The
 * notice and the replay bar persist between frames and go on ImGui's foreground list, above the
 * interface.
 */
#include "render/Renderer.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <iostream>

#include "platform/Input.h"
#include "render/PointerQueue.h"

namespace {
// Same colour as kSky in the scene shaders, so that models faded by the haze melt into the
// background; change them together.
constexpr float kSky[3] = {0.62f, 0.77f, 0.90f};
constexpr float kLetterbox[3] = {0.05f, 0.05f, 0.06f};
}  // namespace

Renderer::~Renderer() {
  // The backend keeps its data in the ImGui context, so it goes first. The flags cover an init
  // that stopped halfway.
  if (backendStarted_) ImGui_ImplOpenGL3_Shutdown();
  if (imguiStarted_) ImGui::DestroyContext();
}

bool Renderer::init(float pixelScale) {
  if (!scene_.init()) return false;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  imguiStarted_ = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the game keeps no ImGui settings
  io.LogFilename = nullptr;
  ui_.loadFonts(pixelScale);
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    std::cerr << "kestrune: the interface renderer did not start\n";
    return false;
  }
  backendStarted_ = true;
  return true;
}

void Renderer::drawFrame(World& world, int drawableWidth, int drawableHeight, const InputField* focused, double time,
                         float dt) {
  const int w = std::max(1, drawableWidth), h = std::max(1, drawableHeight);
  const Viewport vp = fitViewport(static_cast<float>(w), static_cast<float>(h));
  // OpenGL counts rows from the bottom; the viewport from the top.
  const int vx = static_cast<int>(vp.x), vy = static_cast<int>(static_cast<float>(h) - vp.y - vp.height);
  const int vw = std::max(1, static_cast<int>(vp.width)), vh = std::max(1, static_cast<int>(vp.height));

  glViewport(0, 0, w, h);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(kLetterbox[0], kLetterbox[1], kLetterbox[2], 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // glClear ignores the viewport but obeys the scissor box, which is what keeps the sky off the
  // letterbox bars.
  glEnable(GL_SCISSOR_TEST);
  glScissor(vx, vy, vw, vh);
  glClearColor(kSky[0], kSky[1], kSky[2], 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glViewport(vx, vy, vw, vh);
  scene_.draw(world, time);

  // The interface in screen pixels: ImGui's units are screen pixels, scaled to the drawable.
  const float scale = vp.scale() > 0 ? vp.scale() : 1.0f;
  ImGuiIO& io = ImGui::GetIO();
  ImGui_ImplOpenGL3_NewFrame();
  // The display spans the whole drawable, bars included: 2560 pixels at scale 2 are 1280 units.
  // Hence the picture's corner is passed to the interface as an offset.
  io.DisplaySize = ImVec2(static_cast<float>(w) / scale, static_cast<float>(h) / scale);
  io.DisplayFramebufferScale = ImVec2(scale, scale);
  // ImGui needs a positive time step.
  io.DeltaTime = dt > 0 ? dt : 1.0f / 60.0f;
  ImGui::NewFrame();
  ui_.setPixelScale(scale);
  ui_.unitBars = &scene_.unitBars();
  ui_.levelBadges = &scene_.levelBadges();
  ui_.draw(world, *ImGui::GetBackgroundDrawList(), {vp.x / scale, vp.y / scale}, scene_.hpBars(), focused, time);
  if (!notice_.empty()) drawNotice(io.DisplaySize.x);
  if (replayBar_) drawReplayBar(io.DisplaySize.x, io.DisplaySize.y);
  ImGui::Render();
  glViewport(0, 0, w, h);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void Renderer::drawReplayBar(float width, float height) {
  ImDrawList& draw = *ImGui::GetForegroundDrawList();
  const float top = height - kReplayBarHeight;
  draw.AddRectFilled({0, top}, {width, height}, IM_COL32(10, 10, 20, 220));
  // At a height of 720 the panel starts at 664 and the track runs from 702 to 714, which leaves
  // room for the label above it.
  constexpr float kPad = 6, kTrack = 12;
  const float y0 = height - kPad - kTrack, y1 = height - kPad;
  draw.AddRectFilled({kPad, y0}, {width - kPad, y1}, IM_COL32(70, 70, 90, 255), 4);
  const float span = width - 2 * kPad;
  draw.AddRectFilled({kPad, y0}, {kPad + span * std::clamp(replayBar_->played, 0.0f, 1.0f), y1},
                     IM_COL32(90, 180, 255, 255), 4);
  const float mark = kPad + span * std::clamp(replayBar_->begin, 0.0f, 1.0f);
  draw.AddLine({mark, y0 - 4}, {mark, y1 + 2}, IM_COL32(255, 200, 60, 255), 2);
  draw.AddText({kPad, top + kPad}, IM_COL32(255, 255, 255, 255), replayBar_->label.c_str());
}

void Renderer::drawNotice(float width) {
  ImDrawList& draw = *ImGui::GetForegroundDrawList();
  constexpr float kPad = 8;
  // One pad of margin and one of padding on each side: a width of 1280 leaves 1248. Measuring and
  // drawing share this wrap width, so the box fits the text.
  const float wrap = std::max(40.0f, width - 4 * kPad);
  const ImVec2 size = ImGui::CalcTextSize(notice_.c_str(), nullptr, false, wrap);
  const ImVec2 corner{kPad, kPad};
  draw.AddRectFilled(corner, {corner.x + size.x + 2 * kPad, corner.y + size.y + 2 * kPad}, IM_COL32(120, 20, 20, 230),
                     6);
  draw.AddText(nullptr, 0, {corner.x + kPad, corner.y + kPad}, IM_COL32(255, 255, 255, 255), notice_.c_str(), nullptr,
               wrap);
}
