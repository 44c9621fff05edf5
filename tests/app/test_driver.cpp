// The driver's protocol: one reply per line, refusals that change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/CommandLine.h"
#include "app/Driver.h"
#include "platform/Json.h"
#include "platform/World.h"

namespace {

// Builds the path from the given name and the process id, so that test processes running side by
// side keep apart, and clears whatever an earlier process with the same id left there. The folder
// itself is not created.
std::filesystem::path tempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("kestrune-driver-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

// Gives each test its own game and driver on a folder named after the running test. Commands go
// straight to the driver's handler, with no process or pipe between, and a frame lasts 1/60 second
// unless a command says otherwise.
class DriverTest : public ::testing::Test {
 protected:
  DriverTest() : dir_(tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    GameOptions opts;
    opts.dataDir = dir_;
    game_ = std::make_unique<Game>(opts);
    driver_ = std::make_unique<Driver>(*game_, 1.0f / 60);
  }
  ~DriverTest() override {
    // The driver was made on the game, so it goes first; the folder is removed only when the game
    // is gone.
    driver_.reset();
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  Json send(const std::string& line) { return Json::parse(driver_->handle(line)); }

  std::filesystem::path dir_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<Driver> driver_;
};

TEST_F(DriverTest, RefusalsSayWhyAndChangeNothing) {
  // From text that is not JSON, through missing and unknown commands, to arguments that are
  // absent, of the wrong type or out of range.
  const char* bad[] = {
      "not json",
      "[1,2]",
      "{}",
      R"({"cmd":42})",
      R"({"cmd":"teleport"})",
      R"({"cmd":"step","frames":"ten"})",
      R"({"cmd":"step","frames":2.5})",
      R"({"cmd":"step","frames":-1})",
      R"({"cmd":"step","dt":0})",
      R"({"cmd":"run","seconds":"1"})",
      R"({"cmd":"run","seconds":1,"realtime":"yes"})",
      R"({"cmd":"focus"})",
      R"({"cmd":"clock","utc":"noon"})",
      R"({"cmd":"step","frames":1000001})",
      R"({"cmd":"run","seconds":2592000})",  // a month: hours of the driver's time
  };
  for (const char* line : bad) {
    Json r = send(line);
    EXPECT_FALSE(r["ok"].get<bool>()) << line;
    EXPECT_TRUE(r["error"].is_string() && !r["error"].get<std::string>().empty()) << line;
  }
  EXPECT_EQ(game_->world().time(), 0) << "no refused command advanced the game";
  EXPECT_FALSE(driver_->quitRequested());
}

// Time adds up over the commands: 30 frames of 1/60 make 0.5, two of 0.25 bring it to 1.0, and the
// run of 1.5 ends at 2.5. The run's 90 frames also show that the "dt" of a step holds for that
// command alone.
TEST_F(DriverTest, StepAndRunAdvanceTime) {
  Json r = send(R"({"cmd":"step","frames":30})");
  EXPECT_TRUE(r["ok"].get<bool>());
  EXPECT_NEAR(r["time"].get<double>(), 0.5, 1e-4);
  r = send(R"({"cmd":"step","frames":2,"dt":0.25})");
  EXPECT_NEAR(r["time"].get<double>(), 1.0, 1e-4);
  r = send(R"({"cmd":"run","seconds":1.5})");
  EXPECT_EQ(r["frames"].get<int>(), 90);
  EXPECT_NEAR(game_->world().time(), 2.5, 1e-3);
}

TEST_F(DriverTest, CatalogueKeepsTheCatalogueOrder) {
  Json r = send(R"({"cmd":"catalogue"})");
  ASSERT_TRUE(r["ok"].get<bool>());
  std::vector<std::string> order;
  for (auto& [id, b] : r["buildings"].items()) order.push_back(id);
  // This order is neither numeric nor alphabetical, so a reply that sorted its keys would fail
  // here.
  EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "2", "7", "9", "10", "3", "4", "5", "6", "8"}));
  const Json& mortar = r["buildings"]["3"];
  EXPECT_EQ(mortar["dataS"]["attackType"], "Mounted");
  EXPECT_EQ(mortar["dataF"]["splash"], 7);
  EXPECT_EQ(r["products"]["3"]["warriorId"], "0");
  // Indexing a Json that is not const adds a missing key as null, so this holds whether
  // "warriorId" is null or left out.
  EXPECT_TRUE(r["products"]["0"]["warriorId"].is_null());
  EXPECT_EQ(r["ammos"]["1"]["type"], "Arrow");
  EXPECT_EQ(r["ammos"]["1"]["speed"], 30);
  EXPECT_EQ(r["ammos"]["1"]["hp"], 20);
  EXPECT_EQ(r["warriorJson"]["1"]["prefab"], "Archer");
}

TEST_F(DriverTest, ClockFocusPrefsAndQuit) {
  EXPECT_TRUE(send(R"({"cmd":"clock","utc":1000})")["ok"].get<bool>());
  EXPECT_TRUE(send(R"({"cmd":"focus","has":false})")["ok"].get<bool>());
  EXPECT_TRUE(send(R"({"cmd":"focus","has":true})")["ok"].get<bool>());
  Json prefs = send(R"({"cmd":"prefs"})");
  EXPECT_TRUE(prefs["prefs"].is_object());
  EXPECT_TRUE(send(R"({"cmd":"quit"})")["ok"].get<bool>());
  EXPECT_TRUE(driver_->quitRequested());
}

TEST_F(DriverTest, RunReadsLinesUntilQuit) {
  // A step, a blank line, a quit and one more step: only the first step and the quit are answered,
  // hence two replies.
  std::istringstream in("{\"cmd\":\"step\"}\n\n{\"cmd\":\"quit\"}\n{\"cmd\":\"step\"}\n");
  std::ostringstream out;
  driver_->run(in, out);
  std::istringstream lines(out.str());
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(Json::parse(line)["ok"].get<bool>());
    ++n;
  }
  EXPECT_EQ(n, 2) << "a blank line gets no reply and nothing after quit is read";
}

TEST(CommandLineTest, OptionsAndErrors) {
  CommandLine cl = parseCommandLine({"--headless", "--data-dir", "/tmp/x", "--seed", "7", "--clock", "1500.5", "--dt",
                                     "0.02", "--test", "--language", "Russian"});
  EXPECT_TRUE(cl.error.empty()) << cl.error;
  EXPECT_TRUE(cl.headless);
  EXPECT_EQ(cl.game.dataDir, "/tmp/x");
  EXPECT_EQ(cl.game.seed, 7u);
  EXPECT_EQ(*cl.game.clock, 1500.5);
  EXPECT_FLOAT_EQ(cl.dt, 0.02f);
  EXPECT_TRUE(cl.game.test);
  EXPECT_EQ(cl.game.language, "Russian");

  // A missing value, text that is no number, and numbers out of range. 1e-50 is too small for a
  // float and would become zero, while 1e-7 fits in one and is still refused; "nan" is refused
  // although number parsers commonly accept it.
  const std::vector<std::vector<std::string>> bad = {
      {"--seed"},         {"--seed", "x"},
      {"--dt", "0"},      {"--dt", "abc"},
      {"--dt", "1e-50"},  {"--dt", "1e-7"},
      {"--clock", "nan"}, {"--bogus"},
      {"--frames", "0"},  {"--script", "scene.jsonl"}};  // a scene only sets up a picture
  for (const auto& args : bad) EXPECT_FALSE(parseCommandLine(args).error.empty()) << args[0];
  EXPECT_NE(std::string(helpText()).find("--data-dir"), std::string::npos);
  EXPECT_TRUE(parseCommandLine({"--version"}).version);
}

// The real executable over a pipe, as scripts use it.
TEST(DriverProcessTest, AnswersEachLineOnStdout) {
  const char* bin = std::getenv("KESTRUNE_BIN");
  if (!bin) GTEST_SKIP() << "KESTRUNE_BIN is not set";
  auto dir = tempDir("process");
  // Needed because tempDir only names the folder; "data" inside it is left for the game to make.
  std::filesystem::create_directories(dir);
  // The unnamed stream closes at the end of this statement, so the lines are on disk before the
  // game reads them.
  std::ofstream(dir / "in.txt") << "{\"cmd\":\"step\",\"frames\":3}\nnonsense\n{\"cmd\":\"quit\"}\n";
  std::string cmd = std::string(bin) + " --headless --data-dir " + (dir / "data").string() + " < " +
                    (dir / "in.txt").string() + " > " + (dir / "out.txt").string() + " 2>/dev/null";
  // An exit status of 0 also shows that the refused line did not make the session fail.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(dir / "out.txt");
  std::string l1, l2, l3, extra;
  std::getline(out, l1);
  std::getline(out, l2);
  std::getline(out, l3);
  // Three lines in, exactly three out: a fourth read must find nothing.
  EXPECT_FALSE(std::getline(out, extra));
  EXPECT_TRUE(Json::parse(l1)["ok"].get<bool>());
  EXPECT_FALSE(Json::parse(l2)["ok"].get<bool>());
  EXPECT_TRUE(Json::parse(l3)["ok"].get<bool>());
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "prefs.sqlite"));
  std::filesystem::remove_all(dir);
}

}  // namespace
