// Replays: a recorded wave plays back with the same state hash every second; a changed
// rule, a cut file and another version's file are each told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "TempDataDir.h"
#include "app/Driver.h"
#include "app/Game.h"
#include "app/Replay.h"
#include "content/ReplayContent.h"
#include "core/Assembling.h"
#include "platform/Json.h"
#include "platform/Prefs.h"
#include "ui/Training.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as stored, which the tests need because they cut and patch the text
// by offset. A path that cannot be opened gives an empty string, not an error.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates first, so a test that writes several cases to one path keeps nothing of a longer
// earlier text. The stream closes on return, before the player opens the file.
void writeAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Records the golden wave's flow (the test base, one wave fought to its end) once for
// every test of this file.
class ReplayTest : public ::testing::Test {
 protected:
  // googletest calls this once before the suite's first test, when no fixture object exists yet.
  // So the results go to the heap behind static pointers, and TearDownTestSuite deletes them.
  static void SetUpTestSuite() {
    dir_ = new TempDataDir("kestrune-replay");
    {
      // The inner scope closes this store before the game starts on the same folder. The two keys
      // mark the training as finished, so the script can go straight to the wave.
      Prefs store(dir_->path() / "prefs.sqlite");
      store.setInt(Training::kUpgradeKey, 1);
      store.setInt(Training::kIdKey, Training::kFinished);
    }
    GameOptions o;
    o.dataDir = dir_->path();
    // A fixed seed and clock keep the recorded fight the same from run to run, which the expected
    // wave count relies on.
    o.seed = 7;
    o.clock = 1750000000;
    o.test = true;
    o.recordReplays = true;
    o.replayHashBudgetMs = 1e9;  // a hash every second, however slow the build
    Game game(o);
    Driver driver(game, 1.0f / 60);
    // At 60 frames a second, 1.2 seconds are 72 frames before the first press, which is why the
    // playback test expects the wave to begin after frame 60. The last 22 seconds, about 1320
    // frames, must be enough to finish the fight.
    for (const char* line : {R"({"cmd":"run","seconds":1.2})", R"({"cmd":"press","path":"Canvas/AllPanel/WaveButton"})",
                             R"({"cmd":"press","action":"waveStart"})", R"({"cmd":"run","seconds":22})"}) {
      const Json reply = Json::parse(driver.handle(line));
      ASSERT_TRUE(reply.value("ok", false)) << line << " " << reply.dump();
    }
    const Json state = Json::parse(driver.handle(R"({"cmd":"state"})"));
    // Copied out of the reply, because the game it describes ends with this function.
    waveAfter_ = new Json(state["waves"]);
    recordedHash_ = new std::string(state["hash"].get<std::string>());
    // Asked while the game is still alive, so the wave's file must be on disk once the fight is
    // over and not just after the game closes.
    const auto last = replay::last(dir_->path());
    ASSERT_TRUE(last);
    file_ = new fs::path(*last);
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this also works when an ASSERT ended the set-up
    // early and left some of them unset.
    delete file_;
    delete waveAfter_;
    delete recordedHash_;
    delete dir_;
  }

  // Each test gets a new fixture object, so what they share has to be static. The tests read these
  // and must not change them, or the result would depend on their order.
  static inline TempDataDir* dir_ = nullptr;
  static inline fs::path* file_ = nullptr;
  static inline Json* waveAfter_ = nullptr;
  static inline std::string* recordedHash_ = nullptr;
};

TEST_F(ReplayTest, ARecordedWavePlaysBackWithTheSameHashEverySecond) {
  ASSERT_EQ(waveAfter_->value("countWaves", 0), 2) << "the wave was won in the recording";
  EXPECT_NE(file_->filename().string().find("wave"), std::string::npos);

  replay::Player player(*file_);
  std::vector<Json> hashes;
  // Set before launch() so that the earliest hashes are collected too.
  player.onHash = [&](const Json& h) { hashes.push_back(h); };
  player.launch();
  // The body is empty because stepFrame() does the work and its result says whether to go on. The
  // outcome is read after it has returned false.
  while (player.stepFrame()) {
  }
  const replay::Outcome& o = player.outcome();
  // googletest evaluates the streamed message just when the check fails, so o.first is
  // dereferenced here only if it holds a value.
  EXPECT_FALSE(o.first) << "first difference at frame " << o.first->frame << " in " << o.first->sections.front();
  EXPECT_TRUE(o.whole) << o.stop;
  EXPECT_TRUE(o.stop.empty()) << o.stop;
  // Every hash of the file, one a second from launch to the wave's end, was checked.
  const std::string text = readAll(*file_);
  int recorded = 0;
  // Counts the hash keys in the raw text, independently of the player, so a hash the player
  // skipped shows up as a different count. The search resumes one character past each hit, or it
  // would find the same one again.
  for (size_t at = text.find("\"h\":"); at != std::string::npos; at = text.find("\"h\":", at + 1)) ++recorded;
  EXPECT_EQ(o.hashes, recorded);
  // A lower bound, so that the equality above cannot pass with zero on both sides.
  EXPECT_GE(o.hashes, 8);
  EXPECT_GT(player.beginFrame(), 60);
  for (const Json& h : hashes) EXPECT_TRUE(h["same"].get<bool>()) << h.dump();
}

TEST_F(ReplayTest, AChangedDamageNumberIsReportedAtTheFirstSecondItShows) {
  replay::Player player(*file_);
  long lastSame = -1;
  player.onHash = [&](const Json& h) {
    if (h["same"].get<bool>()) lastSame = h["frame"].get<long>();
  };
  // The wave's enemies hit one point harder than the rules that recorded it.
  const Json types = Assembling::warriorJsonMain;
  player.launch([](Game&) {
    // Types without a damage entry stay as they are. For the others getFlt reads the number and
    // fltText writes it back one higher, so 10 becomes 11.
    for (auto& [id, type] : Assembling::warriorJsonMain.items())
      if (type.contains("damage")) type["damage"] = fltText(getFlt(type["damage"]) + 1);
  });
  while (player.stepFrame()) {
  }
  // Restored after the last frame, because the playback needs the changed numbers, and before the
  // ASSERT below, which leaves the test when it fails.
  Assembling::warriorJsonMain = types;
  const replay::Outcome& o = player.outcome();
  ASSERT_TRUE(o.first);
  // Everything before the wave matches; the first difference is in the wave's enemies.
  EXPECT_GE(o.first->frame, player.beginFrame());
  // This also fails if a later hash matches again, since lastSame would then lie beyond the first
  // difference.
  EXPECT_LT(lastSame, o.first->frame);
  EXPECT_NE(std::find(o.first->sections.begin(), o.first->sections.end(), "warriorsEnemy"), o.first->sections.end())
      << writeJson(Json(o.first->sections));
}

TEST_F(ReplayTest, ACutOrDamagedFilePlaysToItsDamageAndSaysWhere) {
  const std::string whole = readAll(*file_);
  TempDataDir scratch("kestrune-replay-cut");
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  };
  // Despite its name, this is the last line break at or before three quarters of the text: in 1000
  // bytes the search goes back from byte 750. Enough of the recording must lie before it for the
  // three hashes expected below.
  const size_t half = whole.rfind('\n', whole.size() / 2 + whole.size() / 4);
  std::string garbled = whole;
  // Overwrites the first three characters of the next line without changing the length. That line
  // no longer parses, while the rest of the file, its end included, is intact.
  garbled.replace(half + 1, 3, "#!?");
  // The first case keeps the line break and nine characters after it, so it ends inside a line.
  // The second ends exactly on the line break, so each remaining line is complete and just the end
  // is missing.
  const Case cases[] = {
      {"cut in a line", whole.substr(0, half + 10), "cut short in line"},
      {"cut between lines", whole.substr(0, half + 1), "without its end mark"},
      {"a damaged line", garbled, "damaged at line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = scratch.path() / "cut.replay";
    writeAll(p, c.text);
    std::ostringstream out, err;
    // These tests tell three results apart: 0 for a full match, 2 for a file refused before it
    // plays, and 3 for one that breaks off part way.
    EXPECT_EQ(replay::playHeadless(p, out, err), 3);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    // It played up to the damage: every hash before it matched.
    std::istringstream lines(out.str());
    std::string line, summary;
    int hashes = 0;
    while (std::getline(lines, line)) {
      const Json j = Json::parse(line);
      // The summary line has the key "hashes", not "hash", so it is not counted here. As the last
      // line printed, it is what the variable summary holds after the loop.
      if (j.contains("hash")) {
        EXPECT_TRUE(j["same"].get<bool>());
        ++hashes;
      }
      summary = line;
    }
    EXPECT_GE(hashes, 3);
    const Json s = Json::parse(summary);
    EXPECT_FALSE(s["whole"].get<bool>());
    // Damage to the file is not a difference in the game: what could be played still counts as the
    // same.
    EXPECT_TRUE(s["same"].get<bool>());
  }
}

TEST_F(ReplayTest, AnotherVersionsReplayOrAnotherFileIsRefusedClearly) {
  const std::string whole = readAll(*file_);
  TempDataDir scratch("kestrune-replay-version");
  std::string other = whole;
  const std::string ours = std::string("\"version\":\"") + kGameVersion + "\"";
  other.replace(other.find(ours), ours.size(), "\"version\":\"kestrune-0.1\"");
  // Works on a copy, so whole stays usable for the other cases. The argument goes in as raw JSON,
  // which lets one case pass the number 3 and another the quoted string "2".
  auto withFormat = [&whole](const std::string& format) {
    std::string text = whole;
    const std::string now = "\"format\":" + std::to_string(replay::kFormat);
    return text.replace(text.find(now), now.size(), "\"format\":" + format);
  };
  const struct {
    std::string text;
    const char* says;
  } cases[] = {{other, "was recorded by kestrune-0.1 and cannot be played by"},
               {"{\"cmd\":\"state\"}\n", "is not a Kestrune replay"},
               {"", "is not a Kestrune replay"},
               {withFormat("3"), "is in replay format 3, which"},
               {withFormat("\"2\""), "is in replay format \"2\", which"}};
  for (const auto& c : cases) {
    const fs::path p = scratch.path() / "x.replay";
    writeAll(p, c.text);
    std::ostringstream out, err;
    EXPECT_EQ(replay::playHeadless(p, out, err), 2);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    // A refused file must leave the normal output empty, with the reason in the error stream
    // alone.
    EXPECT_TRUE(out.str().empty());
  }
}

// A replay of the format before the wheel and the second finger (8 input values a frame,
// no camera in its hashes) plays as it was recorded.
TEST_F(ReplayTest, AReplayOfTheFormerFormatPlaysAsItWasRecorded) {
  // The state as format 1 hashed it, at every second the file names.
  std::map<long, replay::StateHash> formerHashes;
  {
    replay::Player player(*file_);
    // The format 1 hash has to be taken inside the callback, while the player's game stands at the
    // very frame the file names.
    player.onHash = [&](const Json& h) { formerHashes[h["frame"].get<long>()] = replay::hashState(player.game(), 1); };
    player.launch();
    while (player.stepFrame()) {
    }
  }
  std::istringstream in(readAll(*file_));
  std::string text, line;
  while (std::getline(in, line)) {
    Json j = Json::parse(line);
    if (j.contains("replay")) j["format"] = 1;
    if (j.contains("in")) {
      // The values about to be cut off must all be zero, otherwise the shortened file would lose
      // input and could not play the same way.
      for (size_t i = replay::kInputValuesFormat1; i < j["in"].size(); ++i) ASSERT_EQ(j["in"][i], 0) << line;
      j["in"].erase(j["in"].begin() + replay::kInputValuesFormat1, j["in"].end());
    }
    if (j.contains("h")) {
      // The lookup uses at(), so a frame without a collected hash throws and fails the test
      // instead of writing an empty hash.
      const replay::StateHash& h = formerHashes.at(j["f"].get<long>());
      j["h"] = h.whole;
      j["s"] = Json::object();
      for (const auto& [name, section] : h.sections) j["s"][name] = section;
      ASSERT_FALSE(j["s"].contains("camera"));
    }
    text += j.dump() + "\n";
  }
  TempDataDir scratch("kestrune-replay-format1");
  const fs::path former = scratch.path() / "former.replay";
  writeAll(former, text);
  std::ostringstream out, err;
  EXPECT_EQ(replay::playHeadless(former, out, err), 0) << err.str();
  // The output ends with a line break, so the search starts one character before it. For
  // "a\nbc\n", of size 5, it starts at 3, finds the break at 1 and takes "bc". With a single line,
  // npos + 1 wraps to 0 and the whole text is used.
  const Json summary = Json::parse(out.str().substr(out.str().rfind('\n', out.str().size() - 2) + 1));
  EXPECT_TRUE(summary["same"].get<bool>() && summary["whole"].get<bool>()) << summary.dump();
  EXPECT_EQ(summary["hashes"].get<size_t>(), formerHashes.size());
}

// Every input from outside a frame is in the replay: a wheel zoom and a pinch during a
// wave play back to the same camera, and the camera is in every hash.
TEST(ReplayInput, AWheelZoomAndAPinchPlayBackToTheSameCamera) {
  TempDataDir dir("kestrune-replay-zoom");
  {
    Prefs store(dir.path() / "prefs.sqlite");
    store.setInt(Training::kUpgradeKey, 1);
    store.setInt(Training::kIdKey, Training::kFinished);
  }
  GameOptions o;
  o.dataDir = dir.path();
  o.seed = 5;
  o.clock = 1750000000;
  o.test = true;
  o.recordReplays = true;
  o.replayHashBudgetMs = 1e9;  // a hash every second, however slow the build
  Json before, recorded;
  {
    Game game(o);
    Driver driver(game, 1.0f / 60);
    // The first finger rests at y 640 while the second goes from 1040 to 880, so their distance
    // shrinks from 400 to 240.
    const std::string field = "[360,640]", apart = "[360,1040]", nearer = "[360,880]";
    // Pointer commands are followed by a step or a run, so each change gets a frame of its own.
    // The state is asked once before the wheel turns, to have a camera to compare with.
    for (const std::string& line :
         {std::string(R"({"cmd":"run","seconds":1.2})"),
          std::string(R"({"cmd":"press","path":"Canvas/AllPanel/WaveButton"})"),
          std::string(R"({"cmd":"press","action":"waveStart"})"), std::string(R"({"cmd":"state"})"),
          std::string(R"({"cmd":"pointer","wheel":-3})"), std::string(R"({"cmd":"step"})"),
          R"({"cmd":"pointer","screen":)" + field + R"(,"primary":"down"})", std::string(R"({"cmd":"step"})"),
          R"({"cmd":"pointer","primary":"held","second":)" + apart + "}", std::string(R"({"cmd":"step"})"),
          R"({"cmd":"pointer","second":)" + nearer + "}", std::string(R"({"cmd":"step"})"),
          std::string(R"({"cmd":"pointer","primary":"up","second":"up"})"),
          std::string(R"({"cmd":"run","seconds":2})")}) {
      const Json reply = Json::parse(driver.handle(line));
      ASSERT_TRUE(reply.value("ok", false)) << line << " " << reply.dump();
      // Keeps the first camera that a reply carries, the one from before the zoom. Later ones are
      // ignored because before is no longer null.
      if (reply.contains("camera") && before.is_null()) before = reply["camera"];
    }
    recorded = Json::parse(driver.handle(R"({"cmd":"state"})"));
  }
  // The session ended about two seconds into the wave, so this file was finished by the game
  // closing. It must still count as whole.
  const auto file = replay::last(dir.path());
  ASSERT_TRUE(file);

  replay::Player player(*file);
  bool allSame = true;
  player.onHash = [&](const Json& h) { allSame = allSame && h["same"].get<bool>(); };
  player.launch();
  while (player.stepFrame()) {
  }
  const replay::Outcome& o2 = player.outcome();
  EXPECT_TRUE(o2.whole && o2.stop.empty()) << o2.stop;
  EXPECT_FALSE(o2.first) << "differs first in " << o2.first->sections.front();
  EXPECT_TRUE(allSame);
  EXPECT_GE(o2.hashes, 3);
  const Json played = stateSnapshot(player.game());
  ASSERT_TRUE(recorded["camera"]["pos"].is_array());
  // Without this the test would also pass if neither the wheel nor the pinch had moved the camera.
  EXPECT_GT(recorded["camera"]["pos"][1].get<float>(), before["pos"][1].get<float>() + 5) << "the session zoomed back";
  // The recorded camera was parsed from a reply's text, so the played one goes through text as
  // well. Otherwise the two could differ just in how their numbers are held.
  EXPECT_EQ(Json::parse(writeJson(played["camera"])), recorded["camera"]);
  EXPECT_EQ(replay::hashState(player.game()).whole, recorded["hash"].get<std::string>());
}
}  // namespace

namespace {

// The main panel offers the last replay while one exists and no wave runs; a press asks
// the app for it.
TEST_F(ReplayTest, TheReplayButtonShowsWhileAReplayExistsAndNoWaveRuns) {
  auto shown = [](Driver& driver) {
    const Json ui = Json::parse(driver.handle(R"({"cmd":"ui"})"))["ui"];
    return std::any_of(ui.begin(), ui.end(),
                       [](const Json& e) { return e.value("path", "") == "Canvas/AllPanel/Replay"; });
  };
  for (const bool withReplay : {false, true}) {
    SCOPED_TRACE(withReplay ? "a replay in the data folder" : "no replay yet");
    TempDataDir dir("kestrune-replay-button");
    {
      Prefs store(dir.path() / "prefs.sqlite");
      store.setInt(Training::kUpgradeKey, 1);
      store.setInt(Training::kIdKey, Training::kFinished);
    }
    if (withReplay) {
      // copy_file does not create missing folders, so this has to come first.
      fs::create_directories(replay::folder(dir.path()));
      fs::copy_file(*file_, replay::folder(dir.path()) / file_->filename());
    }
    GameOptions o;
    o.dataDir = dir.path();
    o.test = true;
    o.recordReplays = true;
    Game game(o);
    Driver driver(game, 1.0f / 60);
    driver.handle(R"({"cmd":"run","seconds":1.2})");
    ASSERT_EQ(shown(driver), withReplay);
    if (!withReplay) continue;
    EXPECT_TRUE(Json::parse(driver.handle(R"({"cmd":"press","path":"Canvas/AllPanel/Replay"})")).value("ok", false));
    // Reading the state must leave the request pending, because takeRequest() has to find it right
    // after.
    EXPECT_TRUE(Json::parse(driver.handle(R"({"cmd":"state"})"))["replay"]["requested"].get<bool>());
    EXPECT_TRUE(ReplayButton::takeRequest());
    driver.handle(R"({"cmd":"press","path":"Canvas/AllPanel/WaveButton"})");
    driver.handle(R"({"cmd":"press","action":"waveStart"})");
    driver.handle(R"({"cmd":"step"})");
    EXPECT_FALSE(shown(driver)) << "hidden while the wave runs";
  }
}

}  // namespace
