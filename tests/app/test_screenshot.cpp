// The windowed view from outside: the real executable draws frames in a window and
// writes the last one as a PNG, under Xvfb or, with no display at all, offscreen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef KESTRUNE_TEST_STB
#include <stb_image.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 720;
constexpr int kHeight = 1280;

// In a sanitizer build the window's process runs without the leak check: the GL driver
// is unloaded at exit with allocations of its own, which then cannot be told from ours
// (they show as "<unknown module>"). The game's code is leak-checked by the other tests.
constexpr const char* kNoLeakCheck = "detect_leaks=0";

struct ProcessRun {
  int exitCode = -1;
  std::string log;
};

struct PngHeader {
  bool valid = false;
  uint32_t width = 0, height = 0;
};

uint32_t bigEndian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The signature and the IHDR chunk, which must come first.
PngHeader readHeader(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char b[24] = {};
  in.read(reinterpret_cast<char*>(b), sizeof b);
  PngHeader h;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (in.gcount() != sizeof b || !std::equal(std::begin(kSignature), std::end(kSignature), b)) return h;
  if (std::string(reinterpret_cast<char*>(b + 12), 4) != "IHDR") return h;
  h.valid = true;
  h.width = bigEndian(b + 16);
  h.height = bigEndian(b + 20);
  return h;
}

bool commandExists(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KESTRUNE_BIN");
    if (!bin) GTEST_SKIP() << "KESTRUNE_BIN is not set";
    bin_ = bin;
    dir_ = fs::temp_directory_path() /
           ("kestrune-screenshot-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the executable with `prefix` in front (a display wrapper or an environment).
  ProcessRun run(const std::string& prefix, const std::string& args) {
    const fs::path log = dir_ / "log.txt";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan && *asan ? std::string(asan) + ":" : "") + kNoLeakCheck;
    const std::string cmd = "env ASAN_OPTIONS='" + asanOptions + "' " + prefix + " " + bin_ + " " + args +
                            " --data-dir " + (dir_ / "data").string() + " > " + log.string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    ProcessRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    std::ifstream in(log);
    r.log.assign(std::istreambuf_iterator<char>(in), {});
    return r;
  }

  // A picture of 90 frames, drawn the given way; skips when this machine cannot draw.
  void expectPicture(const std::string& prefix) {
    const fs::path png = dir_ / "out.png";
    const ProcessRun r = run(prefix, "--screenshot " + png.string() + " --frames 90");
    if (r.exitCode == 2) GTEST_SKIP() << "no way to draw here: " << r.log;
    ASSERT_EQ(r.exitCode, 0) << r.log;
    ASSERT_TRUE(fs::exists(png)) << r.log;
    const PngHeader header = readHeader(png);
    ASSERT_TRUE(header.valid) << "not a PNG";
    EXPECT_EQ(header.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(header.height, static_cast<uint32_t>(kHeight));
    expectNotOneColour(png);
  }

  static void expectNotOneColour(const fs::path& png) {
#ifdef KESTRUNE_TEST_STB
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.string().c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << "the PNG does not decode";
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    // Colours on a grid over each half: the interface at the top, the base below.
    for (int half = 0; half < 2; ++half) {
      std::set<uint32_t> colours;
      for (int y = half * h / 2; y < (half + 1) * h / 2; y += 16)
        for (int x = 0; x < w; x += 16) {
          const unsigned char* p = pixels + (static_cast<size_t>(y) * w + x) * 3;
          colours.insert(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
        }
      EXPECT_GE(colours.size(), 12u) << (half == 0 ? "top" : "bottom") << " half is nearly one colour";
    }
    stbi_image_free(pixels);
#else
    // Without a decoder: a single-colour 720x1280 picture compresses to a few kilobytes.
    EXPECT_GT(fs::file_size(png), 20000u);
#endif
  }

  std::string bin_;
  fs::path dir_;
};

TEST_F(ScreenshotTest, DrawsUnderXvfb) {
  if (!commandExists("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  expectPicture("xvfb-run -a -s '-screen 0 720x1280x24'");
}

// With no display the executable falls back to SDL's offscreen driver by itself.
TEST_F(ScreenshotTest, DrawsWithoutAnyDisplay) {
  expectPicture("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
}

TEST_F(ScreenshotTest, FailsLoudlyWhenThePictureCannotBeWritten) {
  const fs::path png = dir_ / "missing-folder" / "out.png";
  const ProcessRun r =
      run("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "--screenshot " + png.string() + " --frames 1");
  if (r.exitCode == 2) GTEST_SKIP() << "no way to draw here: " << r.log;
  EXPECT_EQ(r.exitCode, 1) << r.log;
  EXPECT_NE(r.log.find("could not write"), std::string::npos) << r.log;
  EXPECT_FALSE(fs::exists(png));
}

// A scene set by driver commands: the picture is taken after them; a refused command
// fails the picture with its line, since the picture would not show what was meant.
TEST_F(ScreenshotTest, AScriptSetsTheSceneAndARefusedCommandFailsThePicture) {
  const fs::path scene = dir_ / "scene.jsonl", png = dir_ / "out.png";
  std::ofstream(scene) << R"({"cmd":"run","seconds":1.2})"
                          "\n\n"
                          R"({"cmd":"press","action":"getBuildingsInfo"})"
                          "\n";
  ProcessRun r = run("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER",
                     "--screenshot " + png.string() + " --frames 2 --script " + scene.string());
  if (r.exitCode == 2) GTEST_SKIP() << "no way to draw here: " << r.log;
  ASSERT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(readHeader(png).valid);

  fs::remove(png);
  std::ofstream(scene) << R"({"cmd":"run","seconds":1.2})"
                          "\n"
                          R"({"cmd":"press","action":"buildingUpgradeInfo"})"
                          "\n";
  r = run("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER",
          "--screenshot " + png.string() + " --frames 2 --script " + scene.string());
  EXPECT_EQ(r.exitCode, 1) << r.log;
  EXPECT_NE(r.log.find("scene.jsonl:2:"), std::string::npos) << r.log;
  EXPECT_FALSE(fs::exists(png));
}

TEST_F(ScreenshotTest, IsRefusedWithTheHeadlessDriver) {
  const ProcessRun r = run("", "--headless --screenshot " + (dir_ / "x.png").string() + " < /dev/null");
  EXPECT_EQ(r.exitCode, 2) << r.log;
  EXPECT_NE(r.log.find("--headless"), std::string::npos) << r.log;
}

}  // namespace
