// Golden sessions: recorded driver sessions (tests/scenario/*.jsonl) replayed in-process
// through Driver::handle, their replies compared with the recorded ones
// (*.expected.jsonl), and each session run twice to show that the same seed and clock
// give the same game. How to write and regenerate them: tests/scenario/README.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TempDataDir.h"
#include "app/Driver.h"
#include "app/Game.h"
#include "platform/Device.h"
#include "platform/Json.h"
#include "platform/Prefs.h"
#include "ui/Training.h"

namespace fs = std::filesystem;

namespace {

// Reply members that change between runs or that other work adds to every state; no
// golden file compares them.
const char* const kVolatile[] = {"saving", "netPhp", "net.netId", "net.connected"};
// Numbers are compared to this many significant digits, so that the last digit of a
// float that the optimised and the sanitizer builds round apart breaks nothing.
constexpr int kDigits = 5;

// ---------------------------------------------------------------- the session file

struct Session {
  GameOptions options;
  bool tutorialDone = false;  // the device has been through the tutorial before the session
  float dt = 1.0f / 60;
  std::vector<Json> lines;  // commands, and the "relaunch" directive
};

Session readSession(const fs::path& file) {
  Session session;
  session.options.clock = 1'750'000'000.0;
  std::ifstream in(file);
  std::string text;
  while (std::getline(in, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json line = Json::parse(text);
    if (!line.contains("session")) {
      session.lines.push_back(std::move(line));
      continue;
    }
    const Json& s = line["session"];
    session.options.seed = s.value("seed", session.options.seed);
    session.options.clock = s.value("clock", *session.options.clock);
    session.options.test = s.value("test", false);
    session.options.language = s.value("language", session.options.language);
    session.tutorialDone = s.value("tutorialDone", false);
    session.dt = s.value("dt", session.dt);
  }
  return session;
}

// ---------------------------------------------------------------- normalising replies

void roundNumbers(Json& v) {
  if (v.is_number_float()) {
    const double x = v.get<double>();
    if (x == 0 || !std::isfinite(x)) return;
    const double scale = std::pow(10.0, kDigits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(x)))));
    const double rounded = std::round(x * scale) / scale;
    if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15) v = static_cast<long long>(rounded);
    else v = rounded;
  } else if (v.is_structured()) {
    for (Json& child : v) roundNumbers(child);
  }
}

// Removes the member at a dotted path ("net.netId"), when it is there.
void erasePath(Json& v, const std::string& path) {
  const size_t dot = path.find('.');
  if (!v.is_object()) return;
  if (dot == std::string::npos) {
    v.erase(path);
    return;
  }
  auto it = v.find(path.substr(0, dot));
  if (it != v.end()) erasePath(*it, path.substr(dot + 1));
}

// Copies the member at a dotted path from `from` into `to`, when it is there.
void copyPath(const Json& from, Json& to, const std::string& path) {
  const size_t dot = path.find('.');
  const std::string head = path.substr(0, dot);
  auto it = from.find(head);
  if (it == from.end()) return;
  if (dot == std::string::npos) {
    to[head] = *it;
    return;
  }
  if (!to.contains(head)) to[head] = Json::object();
  copyPath(*it, to[head], path.substr(dot + 1));
}

// What a golden file keeps of a reply: the members the command's "golden" list names
// (dotted paths reach into sections), "ok" and "error" always; without a list, the whole
// reply, except that a "state" reply keeps only "time" and the state's "hash": a flow
// names the sections it is about. Volatile members go and numbers are rounded.
Json goldenPart(const Json& cmd, const Json& reply) {
  Json kept;
  const bool state = cmd.value("cmd", "") == "state";
  if (cmd.contains("golden") || state) {
    kept = Json::object();
    for (const char* always : {"ok", "error", "time"}) copyPath(reply, kept, always);
    if (state) copyPath(reply, kept, "hash");
    if (cmd.contains("golden"))
      for (const Json& path : cmd["golden"]) copyPath(reply, kept, path.get<std::string>());
  } else {
    kept = reply;
  }
  for (const char* path : kVolatile) erasePath(kept, path);
  roundNumbers(kept);
  return kept;
}

// ---------------------------------------------------------------- running a session

// One run of a session on a fresh data folder.
class SessionRun {
 public:
  explicit SessionRun(const Session& session) : session_(session), dir_("kestrune-scenario") {
    options_ = session.options;
    options_.dataDir = dir_.path();
    if (session.tutorialDone) finishTutorial();
    launch();
  }

  // Every reply in full (volatile members aside) and the golden part of each.
  struct Reply {
    std::string command, full, golden;
  };

  std::vector<Reply> play() {
    std::vector<Reply> replies;
    for (const Json& line : session_.lines) {
      if (line.contains("relaunch")) {
        relaunch(line["relaunch"]);
        continue;
      }
      Json cmd = line;
      cmd.erase("golden");
      const Json reply = Json::parse(driver_->handle(cmd.dump()));
      Json full = reply;
      for (const char* path : kVolatile) erasePath(full, path);
      replies.push_back({cmd.dump(), full.dump(), goldenPart(line, reply).dump()});
    }
    return replies;
  }

 private:
  void launch() {
    game_ = std::make_unique<Game>(options_);
    driver_ = std::make_unique<Driver>(*game_, session_.dt);  // runs the launch frame
  }

  // The app is closed and opened again on the same data folder, "after" seconds later
  // on the device clock (default 0).
  void relaunch(const Json& how) {
    const double later = Device::utcNow() + (how.is_object() ? how.value("after", 0.0) : 0.0);
    driver_.reset();
    game_.reset();
    options_.clock = later;
    launch();
  }

  // As a device that has been through the tutorial: nothing shown over the interface.
  void finishTutorial() {
    Prefs store(dir_.path() / "prefs.sqlite");
    store.setInt(Training::kUpgradeKey, 1);
    store.setInt(Training::kIdKey, Training::kFinished);
  }

  const Session& session_;
  TempDataDir dir_;
  GameOptions options_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<Driver> driver_;
};

// ---------------------------------------------------------------- the golden files

fs::path scenarioDir() { return KESTRUNE_SCENARIO_DIR; }

bool updateGolden() {
  const char* v = std::getenv("KESTRUNE_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

fs::path expectedFile(const fs::path& session) {
  fs::path out = session;
  out.replace_extension(".expected.jsonl");
  return out;
}

std::vector<std::string> sessionNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scenarioDir())) {
    const std::string file = entry.path().filename().string();
    if (entry.path().extension() == ".jsonl" && file.find(".expected.") == std::string::npos)
      names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> readLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

class GoldenSession : public ::testing::TestWithParam<std::string> {
 protected:
  fs::path sessionFile() const { return scenarioDir() / (GetParam() + ".jsonl"); }
};

TEST_P(GoldenSession, RepliesMatchTheRecording) {
  const Session session = readSession(sessionFile());
  ASSERT_FALSE(session.lines.empty()) << sessionFile();
  const auto replies = SessionRun(session).play();
  const fs::path expected = expectedFile(sessionFile());

  if (updateGolden()) {
    std::ofstream out(expected, std::ios::trunc);
    for (const auto& r : replies) out << r.golden << '\n';
    GTEST_SKIP() << "rewrote " << expected;
  }
  const std::vector<std::string> recorded = readLines(expected);
  ASSERT_FALSE(recorded.empty()) << "no recording " << expected << "; run with KESTRUNE_UPDATE_GOLDEN=1";
  ASSERT_EQ(recorded.size(), replies.size()) << "one recorded reply per command in " << expected;
  for (size_t i = 0; i < replies.size(); ++i)
    EXPECT_TRUE(replies[i].golden == recorded[i])
        << "reply " << i + 1 << " to " << replies[i].command << "\n  now:      " << replies[i].golden
        << "\n  recorded: " << recorded[i];
}

// The same seed and clock give the same game: every reply of a second run, state in
// full, equals the first's.
TEST_P(GoldenSession, SameSeedAndClockGiveTheSameReplies) {
  const Session session = readSession(sessionFile());
  const auto first = SessionRun(session).play();
  const auto second = SessionRun(session).play();
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].full, second[i].full) << first[i].command;
}

INSTANTIATE_TEST_SUITE_P(Scenario, GoldenSession, ::testing::ValuesIn(sessionNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
