// The cost of drawing the base: frame time and draw calls of the windowed view with N
// units on the screen, drawn offscreen at 720x1280 (through Mesa when there is no GPU).
// Run it on one core with Mesa's software renderer on one thread:
//
//     LP_NUM_THREADS=0 taskset -c 3 build-rel/kestrune_bench_view
//
// With --picture FILE it writes instead a close look at every building kind (own at the
// front, the opponent's behind, levels, a collapse, units and shots) as a PNG; with
// --fight FILE a wave fight on the test base.
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Game.h"
#include "army/Ammo.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "core/Building.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Render.h"
#include "platform/World.h"
#include "render/Renderer.h"
#include "render/Window.h"

namespace {

constexpr float kDt = 1 / 60.f;
constexpr int kWarmUp = 3;
constexpr int kTimed = 30;

struct DataDir {
  DataDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-view-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~DataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

struct View {
  Window window;
  OffscreenFrame frame;
  Renderer renderer;
  bool open() {
    WindowSettings s;
    s.width = Screen::width;
    s.height = Screen::height;
    s.hidden = true;
    s.resizable = false;
    s.vsync = false;
    s.fitToDisplay = false;
    s.offscreenFallback = true;
    if (!window.open(s)) {
      std::fprintf(stderr, "no window: %s\n", window.error().c_str());
      return false;
    }
    return frame.create(Screen::width, Screen::height) && renderer.init(1.0f);
  }
  double draw(World& world) {
    const auto start = std::chrono::steady_clock::now();
    frame.bind();
    renderer.drawFrame(world, frame.width(), frame.height(), nullptr, world.time(), kDt);
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
};

std::unique_ptr<Game> testBase(const DataDir& dir) {
  GameOptions opts;
  opts.dataDir = dir.path;
  opts.test = true;
  opts.clock = 1'700'000'000.0;
  auto game = std::make_unique<Game>(opts);
  for (int i = 0; i < 70; ++i) game->step(kDt);  // the start runs one second after loading
  return game;
}

// n units on a grid over the part of the field the camera shows, half of them the enemy's;
// or, offScreen, as many behind the camera.
void placeUnits(int n, bool offScreen = false) {
  const Camera* camera = Camera::main();
  std::vector<Vec3> spots;
  for (float step = 1.2f; static_cast<int>(spots.size()) < n && step > 0.05f; step *= 0.8f) {
    spots.clear();
    for (float z = -6; z < 45; z += step)
      for (float x = -20; x < 36; x += step) {
        const Vec3 p{x, 0, z}, s = camera->worldToScreenPoint(p);
        if (s.z > 0 && s.x > 20 && s.x < Screen::width - 20 && s.y > 120 && s.y < Screen::height - 260)
          spots.push_back(p);
      }
  }
  for (int i = 0; i < n; ++i) {
    Vec3 p = spots[static_cast<size_t>(i) * spots.size() / static_cast<size_t>(n)];
    if (offScreen) p.z -= 60;
    const bool enemy = i % 2 == 1;
    WarriorBuilder::WB->spawnWarrior(i % 4 < 2 ? "3" : "4", p, enemy, enemy ? "bench" + std::to_string(i) : "",
                                     {{"false", 1}}, false, Json());
  }
}

int timeFrames() {
  std::printf(
      "| units on screen | frame, fastest of %d (ms) | median (ms) | against the empty base | scene draw calls | "
      "instances | objects drawn | culled |\n",
      kTimed);
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  double empty = 0;  // the fastest frame of the base alone, when it is measured
  // Negative: that many units off the screen, behind the camera.
  std::vector<int> counts = {0, 100, 1000, 5000, -1000};
  if (const char* only = std::getenv("KESTRUNE_BENCH_UNITS")) counts = {std::atoi(only)};
  for (int n : counts) {
    DataDir dir;
    auto game = testBase(dir);
    View view;
    if (!view.open()) return 2;
    placeUnits(std::abs(n), n < 0);
    game->step(kDt);
    for (int i = 0; i < kWarmUp; ++i) view.draw(game->world());
    std::vector<double> ms;
    for (int i = 0; i < kTimed; ++i) ms.push_back(view.draw(game->world()));
    std::sort(ms.begin(), ms.end());
    if (const char* picture = std::getenv("KESTRUNE_BENCH_PICTURE")) view.frame.writePng(picture);
    const SceneRenderer& scene = view.renderer.scene();
    if (n == 0) empty = ms.front();
    char against[16] = "";
    if (empty > 0) std::snprintf(against, sizeof against, "%.2fx", ms.front() / empty);
    std::printf("| %d%s | %.1f | %.1f | %s | %d | %zu | %zu | %zu |\n", std::abs(n), n < 0 ? " off screen" : "",
                ms.front(), ms[ms.size() / 2], against, scene.drawCalls(), scene.lastList().models().instanceCount(),
                scene.lastList().objectsDrawn(), scene.lastList().objectsCulled());
    std::fflush(stdout);
  }
  return 0;
}

void aimCamera(Vec3 at, Vec3 angles) {
  Camera* camera = Camera::main();
  GameObject* cam = camera->gameObject();
  cam->transform.setPosition(at);
  cam->transform.setEulerAngles(angles);
}

// Every kind in two rows, own at the front; each own one a level more than the last.
int gallery(const std::string& path, Vec3 eye, Vec3 angles) {
  DataDir dir;
  auto game = testBase(dir);
  View view;
  if (!view.open()) return 2;
  World& world = game->world();
  // The interface out of the way; the test base stands elsewhere.
  if (GameObject* canvas = world.find("Canvas")) canvas->setActive(false);
  std::vector<std::string> ids;
  for (const auto& [id, b] : Assembling::buildings) ids.push_back(id);
  int i = 0;
  GameObject* falls = nullptr;  // the last kind's second copy collapses as the picture is taken
  for (const std::string& id : ids) {
    const float x = 60 + static_cast<float>(i % 4) * 2.6f, z = 60 + static_cast<float>(i / 4) * 3.2f;
    if (GameObject* b = BuildingBuilder::BB->build(id, false, {x, 0, z}, "", 0, false))
      if (Building* rec = b->getComponent<Building>()) rec->lvl = 1 + i;
    if (i + 1 == static_cast<int>(ids.size()))
      if ((falls = BuildingBuilder::BB->build(id, false, {x + 2.6f, 0, z}, "", 0, false)))
        BuildingsMain::BM->buildings[falls->name] = Ref<GameObject>(falls);
    BuildingBuilder::BB->build(id, true, {x + 12, 0, z}, "g" + id, 500, false);
    ++i;
  }
  for (int k = 0; k < 6; ++k)
    WarriorBuilder::WB->spawnWarrior(k % 2 ? "4" : "3", {60.0f + k * 1.2f, 0, 56}, k >= 3,
                                     k >= 3 ? "w" + std::to_string(k) : "", {{"false", 1}}, false, Json());
  aimCamera(eye, angles);
  for (int f = 0; f < 40; ++f) {
    if (f == 20 && falls) BuildingsMain::BM->buildDestoroy(Json{{"name", falls->name}});
    game->step(kDt);
    view.draw(world);
  }
  if (!view.frame.writePng(path)) return 1;
  std::printf("wrote %s\n", path.c_str());
  return 0;
}

// The test base against a wave, some seconds into the fight.
int fight(const std::string& path, float seconds) {
  DataDir dir;
  auto game = testBase(dir);
  View view;
  if (!view.open()) return 2;
  for (int i = 0; i < 10; ++i)
    for (const char* product : {"3", "4"})
      WarriorBuilder::WB->spawnWarrior(product, {2.0f + static_cast<float>(i), 0, 9}, false, "", {{"false", 1}}, false,
                                       Json());
  WarriorMain::WM->atackCheck = true;
  WarriorBuilder& builder = *WarriorBuilder::WB;
  for (int i = 0; i < 40; ++i) {
    const std::string& product = Waves::W->warriorsId[static_cast<size_t>(i) % Waves::W->warriorsId.size()];
    builder.spawnWarrior(product, {static_cast<float>(i % 10) * 1.5f, 0, 24 + static_cast<float>(i / 10) * 1.5f}, true,
                         std::to_string(builder.warriorsWaveCount), {{"false", 1}}, false, Json());
    builder.warriorsWaveCount += 1;
  }
  Waves::W->waveEndSpawn = true;
  const int frames = static_cast<int>(seconds / kDt);
  for (int f = 0; f < frames; ++f) {
    game->step(kDt);
    if (f >= frames - 3) view.draw(game->world());
  }
  if (!view.frame.writePng(path)) return 1;
  std::printf("wrote %s\n", path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--picture" && argc > 2) {
    // Optionally the camera: x y z pitch yaw.
    float c[5] = {70, 12, 50, 45, 0};
    for (int i = 0; i < 5 && 3 + i < argc; ++i) c[i] = std::stof(argv[3 + i]);
    return gallery(argv[2], {c[0], c[1], c[2]}, {c[3], c[4], 0});
  }
  if (mode == "--fight" && argc > 2) return fight(argv[2], argc > 3 ? std::stof(argv[3]) : 6);
  if (!mode.empty()) {
    std::fprintf(stderr, "usage: kestrune_bench_view [--picture FILE [X Y Z PITCH YAW] | --fight FILE [SECONDS]]\n");
    return 2;
  }
  return timeFrames();
}
