// The player's game survives what a device does to it: damaged, busy and full stores,
// damaged and implausible saved texts, and processes killed during saves, placements
// and the catch-up for the time away. Real processes on real store files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "SaveProcess.h"
#include "platform/Prefs.h"

namespace {

namespace fs = std::filesystem;
using saveproc::Finished;
using saveproc::Options;
using saveproc::runScript;

// Seconds, small enough for the int casts made further down: even an hour later it is
// 1,700,003,600, below the limit of 2,147,483,647.
constexpr double kClock = 1'700'000'000.0;
// The order matters: stateOf() reads reply 1 and prefsOf() reply 2. Tests that use this script
// check for four replies first, so a game that stopped early is reported with its error text.
const std::vector<std::string> kLaunchAndLook = {R"({"cmd":"run","seconds":2.5})", R"({"cmd":"state"})",
                                                 R"({"cmd":"prefs"})", R"({"cmd":"quit"})"};

// Gives each test its own root folder and builds stores in it. savedDevice() lets the real game
// make a base once per test, and device() copies those rows into a new folder, so a test can
// damage or kill one copy without touching the next.
class SaveSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game runs as a separate process here, so without a binary to start the tests are
    // skipped, not failed.
    if (!saveproc::binary()) GTEST_SKIP() << "KESTRUNE_BIN is not set";
    ::signal(SIGPIPE, SIG_IGN);
    // The process id and the test's name keep test runs that go on at the same time out of each
    // other's folders.
    root_ = fs::temp_directory_path() / ("kestrune-savesafety-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // The name of a parameterised test contains a slash, as in
    // KeepsTheGameOrKeepsItAside/StartMissing, so more than one level may have to be created.
    fs::create_directories(root_);
  }
  void TearDown() override {
    // With an error code remove_all reports a failure instead of throwing, so a leftover folder
    // does not fail the test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path folder(const std::string& name) { return root_ / name; }
  static fs::path store(const fs::path& dir) { return dir / "prefs.sqlite"; }

  // A device past the tutorial with a saved base: the new base, a gold mine placed
  // next to it, 500 gold (room in the warehouse) and the moment of the last session.
  const std::vector<std::pair<std::string, Prefs::Value>>& savedDevice() {
    // The kill tests ask for a device in every round, and this return spares them another run of
    // the game for each.
    if (!seed_.empty()) return seed_;
    const fs::path dir = folder("seed");
    {
      // Scoped so that the test has closed the store before the game process opens it.
      Prefs prefs(store(dir));
      prefs.setInt("traningUpgrade", 1);
      prefs.setInt("traningId", 11);
    }
    const Finished first = runScript(
        Options{dir, kClock},
        {R"({"cmd":"run","seconds":1.2})", R"({"cmd":"press","action":"getBuildingsInfo"})",
         R"({"cmd":"press","action":"getBuildingInfo","name":"0"})", R"({"cmd":"press","action":"buildBuilding"})",
         R"({"cmd":"press","action":"buildBuildingOk"})", R"({"cmd":"quit"})"});
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    Prefs prefs(store(dir));
    // Written after the game has quit, so none of its own saves can replace them. With the last
    // session set to kClock, a launch at kClock has no time away to credit.
    prefs.setString("products", R"({"0":{"id":"0","count":500}})");
    prefs.setInt("offlineTime", static_cast<int>(kClock));
    seed_ = prefs.all();
    return seed_;
  }
  // A data folder holding the saved device.
  fs::path device(const std::string& name) {
    const auto& rows = savedDevice();
    fs::path dir = folder(name);
    Prefs prefs(store(dir));
    // One batch for all rows, with its commit checked, so a half-filled store is reported here and
    // not later as a fault of the game.
    Prefs::Batch batch(prefs);
    for (const auto& [key, value] : rows) {
      // Keeps each value's stored type. Some cases damage a store precisely by turning a number
      // into text, so the undamaged copy must have the types right.
      if (const int* n = std::get_if<int>(&value)) prefs.setInt(key, *n);
      else prefs.setString(key, std::get<std::string>(value));
    }
    EXPECT_TRUE(batch.commit());
    return dir;
  }
  // A missing key gives an empty text. A key that holds a number throws, because std::get asks for
  // a string.
  std::string seedText(const std::string& key) {
    for (const auto& [k, v] : savedDevice())
      if (k == key) return std::get<std::string>(v);
    return "";
  }

  // The files of the folder whose names start with prefix (the store's log files aside).
  static std::vector<std::string> filesIn(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // SQLite keeps up to two side files next to a store, and one set aside may have them too.
      // Skipping them makes one store count as one file.
      const bool log = name.ends_with("-wal") || name.ends_with("-shm");
      if (name.rfind(prefix, 0) == 0 && !log) names.push_back(entry.path().string());
    }
    return names;
  }

  fs::path root_;
  std::vector<std::pair<std::string, Prefs::Value>> seed_;
};

// The stores of the folder that were set aside as unreadable.
std::vector<std::string> setAside(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The side files are not skipped here, which does no harm because the caller just checks that
    // the list is empty.
    if (name.rfind("prefs.sqlite.unreadable-", 0) == 0) names.push_back(name);
  }
  return names;
}

const Json& stateOf(const Finished& f) { return f.replies.at(1); }
const Json& prefsOf(const Finished& f) { return f.replies.at(2).at("prefs"); }
// A new base has 2 buildings and the saved device has 3, the third being the mine. The tests tell
// from this number which base was loaded.
int buildingCount(const Finished& f) { return static_cast<int>(stateOf(f).at("buildings").size()); }
float gold(const Finished& f) { return stateOf(f)["storage"]["products"].value("0", 0.0f); }

// ---------------------------------------------------------------- damaged stores

TEST_F(SaveSafetyTest, OnlyAFileThatIsNotAStoreIsSetAside) {
  const fs::path dir = folder("garbage");
  fs::create_directories(dir);
  // An SQLite file starts with a fixed header text, so a file of nothing but x cannot be taken for
  // a store.
  const std::string garbage(4096, 'x');
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the game starts.
  std::ofstream(store(dir), std::ios::binary) << garbage;
  const Finished f = runScript(Options{dir, kClock}, kLaunchAndLook);
  ASSERT_EQ(f.replies.size(), 4u) << f.errors;
  const auto aside = filesIn(dir, "prefs.sqlite.unreadable-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(saveproc::readAll(aside[0]), garbage) << "kept as it was";
  EXPECT_NE(f.errors.find("kept as"), std::string::npos) << f.errors;
  EXPECT_TRUE(stateOf(f)["saving"].get<bool>()) << "the fresh store saves";
  EXPECT_EQ(buildingCount(f), 2) << "one new base";
}

TEST_F(SaveSafetyTest, AStoreWithADamagedPageIsSetAsideAndWhatCanBeReadIsRecovered) {
  const fs::path dir = device("damaged");
  {
    // Enough keys for several pages, then one page in the middle overwritten.
    Prefs prefs(store(dir));
    Prefs::Batch batch(prefs);
    // 40 texts of 900 characters are 36,000 bytes, close to nine pages of 4096, so the page
    // overwritten below lies well inside the file.
    for (int i = 0; i < 40; ++i) prefs.setString("zfiller" + std::to_string(i), std::string(900, 'f'));
    ASSERT_TRUE(batch.commit());
  }
  // Proves that the store was intact before the damage. The temporary object closes it again
  // before the file is overwritten.
  ASSERT_EQ(Prefs(store(dir)).openFailure(), Prefs::OpenFailure::none);
  {
    // Opening for both reading and writing keeps the existing content; for writing alone the file
    // would be emptied.
    std::fstream file(store(dir), std::ios::in | std::ios::out | std::ios::binary);
    // Byte 24,576 is where the seventh page of 4096 bytes starts. The first page with the header
    // stays as it was, so the file still looks like a store from the outside.
    file.seekp(4096 * 6);
    const std::string noise(4096, '\x5a');
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  const Finished f = runScript(Options{dir, kClock}, kLaunchAndLook);
  ASSERT_EQ(f.replies.size(), 4u) << f.errors;
  EXPECT_EQ(filesIn(dir, "prefs.sqlite.unreadable-").size(), 1u) << f.errors;
  EXPECT_NE(f.errors.find("recovered"), std::string::npos) << f.errors;
  EXPECT_TRUE(stateOf(f)["saving"].get<bool>());
  // Whether the saved base survives depends on which rows the page held, so 2 and 3 are both
  // accepted. More would mean that a new base was added to the saved one.
  EXPECT_LE(buildingCount(f), 3) << "at most one base";
  EXPECT_GE(buildingCount(f), 2);
}

TEST_F(SaveSafetyTest, ABusyStoreIsLeftInPlaceAndTheSessionSaysItDoesNotSave) {
  const fs::path dir = device("busy");
  // Another process keeps the file to itself for the whole session.
  int ready[2], done[2];
  // The first pipe tells the test that the lock is held, the second tells the child to let go.
  // Without the first, the game could start before the store is busy.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(store(dir).c_str(), &db);
    // With a write-ahead log, BEGIN EXCLUSIVE alone would still let other processes read. The
    // exclusive locking mode keeps them out as well.
    const bool held =
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    // Closed by hand because _exit runs no destructors. _exit itself keeps the forked copy from
    // going through the test runner's own ending.
    sqlite3_close(db);
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has tried to take the lock; its 'n' would end the test here rather than
  // let it run against a free store.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const Finished f = runScript(Options{dir, kClock}, kLaunchAndLook);
  (void)!::write(done[1], &c, 1);
  ::waitpid(holder, nullptr, 0);

  ASSERT_EQ(f.replies.size(), 4u) << f.errors;
  EXPECT_TRUE(filesIn(dir, "prefs.sqlite.unreadable-").empty()) << "a busy store is no damaged store";
  EXPECT_FALSE(stateOf(f)["saving"].get<bool>());
  EXPECT_NE(f.errors.find("cannot be saved"), std::string::npos) << f.errors;
  // The first and the last hit are the same position when the text occurs once. They would also be
  // equal if it were absent, which the check above rules out.
  EXPECT_EQ(f.errors.find("cannot be saved"), f.errors.rfind("cannot be saved")) << "said once";
  EXPECT_EQ(buildingCount(f), 3) << "the saved base, read as the file stands";
  // The child has ended by now, so this open is not blocked by its lock.
  Prefs after(store(dir));
  EXPECT_EQ(after.getString("buildings"), seedText("buildings")) << "the saved base is still there";
}

TEST_F(SaveSafetyTest, AFullDiskAtLaunchLeavesTheStoreInPlace) {
  const fs::path dir = device("full");
  // Below the size of the store's shared-memory file: the store can neither grow nor be opened for writing.
  const Finished f = runScript(Options{dir, kClock, rlim_t{8192}}, kLaunchAndLook);
  ASSERT_EQ(f.replies.size(), 4u) << f.errors;
  EXPECT_TRUE(filesIn(dir, "prefs.sqlite.unreadable-").empty());
  // Opened by the test's own process after the limited one has ended, to read what is really in
  // the file.
  Prefs after(store(dir));
  EXPECT_EQ(after.getString("buildings"), seedText("buildings"));
  EXPECT_EQ(buildingCount(f), 3) << "the saved base is played (read from the file)";
  EXPECT_FALSE(stateOf(f)["saving"].get<bool>());
  EXPECT_NE(f.errors.find("cannot be saved"), std::string::npos) << f.errors;
}

TEST_F(SaveSafetyTest, ADataFolderThatIsAFileGivesOneBaseAndSaysSo) {
  const fs::path dir = folder("plain");
  // The path meant for the folder is an ordinary file, so no store can be created beneath it.
  std::ofstream(dir) << "a file, not a folder";
  const Finished f = runScript(Options{dir, kClock}, kLaunchAndLook);
  ASSERT_EQ(f.replies.size(), 4u) << f.errors;
  EXPECT_EQ(buildingCount(f), 2);
  // A new base starts with 1000 gold, the saved device with 500, so this too shows which of them
  // is played.
  EXPECT_EQ(gold(f), 1000);
  EXPECT_FALSE(stateOf(f)["saving"].get<bool>());
  EXPECT_NE(f.errors.find("cannot be saved"), std::string::npos) << f.errors;
  EXPECT_EQ(saveproc::readAll(dir), "a file, not a folder");
}

// ---------------------------------------------------------------- damaged and implausible texts

struct DamagedText {
  // Serves as the test's name and as the name of its data folder, so it must be unique and made of
  // letters, digits or underscores.
  const char* name;
  // Changes the undamaged store once, through Prefs, before the game starts on it.
  std::function<void(Prefs&)> damage;
  // What must hold after a launch on it; the base (3 buildings) is always there.
  std::function<void(const Finished&)> check;
};

// googletest finds this by its name and uses it to print a parameter; otherwise it would print the
// raw bytes of the struct.
void PrintTo(const DamagedText& c, std::ostream* os) { *os << c.name; }

void expectBaseKept(const Finished& f) {
  const Json& buildings = stateOf(f).at("buildings");
  EXPECT_EQ(buildings.size(), 3u) << "the saved base with its mine";
  EXPECT_TRUE(buildings.contains("2") && buildings["2"]["id"] == "0");
}

class DamagedTextTest : public SaveSafetyTest, public ::testing::WithParamInterface<DamagedText> {};

TEST_P(DamagedTextTest, KeepsTheGameOrKeepsItAside) {
  const fs::path dir = device(GetParam().name);
  {
    Prefs prefs(store(dir));
    // Runs inside the scope, so the damaged store is closed again before the launch.
    GetParam().damage(prefs);
  }
  const Finished f = runScript(Options{dir, kClock}, kLaunchAndLook);
  ASSERT_EQ(f.replies.size(), 4u) << f.errors;
  GetParam().check(f);
}

// Changes one member and leaves the rest of the saved text alone, so a case tests one bad value at
// a time. The callers pass text, which can also say "nan"; JSON has no such number.
std::string withMember(const std::string& text, const std::string& object, const std::string& key, Json value) {
  Json tree = parseJson(text);
  tree[object][key] = std::move(value);
  return writeJson(tree);
}

INSTANTIATE_TEST_SUITE_P(
    Saved, DamagedTextTest,
    ::testing::Values(
        DamagedText{"StartMissing", [](Prefs& p) { p.deleteKey("start"); },
                    [](const Finished& f) {
                      expectBaseKept(f);
                      EXPECT_EQ(prefsOf(f)["start"], 3) << "repaired";
                    }},
        DamagedText{"StartAsText", [](Prefs& p) { p.setString("start", "3"); }, expectBaseKept},
        DamagedText{"StartOutOfRange", [](Prefs& p) { p.setInt("start", -7); }, expectBaseKept},
        DamagedText{"TutorialMarkMissing", [](Prefs& p) { p.deleteKey("traningUpgrade"); },
                    [](const Finished& f) {
                      expectBaseKept(f);
                      EXPECT_EQ(prefsOf(f)["traningUpgrade"], 1);
                      EXPECT_EQ(prefsOf(f)["traningId"], 11) << "the stored step resumes";
                    }},
        DamagedText{"TutorialMarkAsText", [](Prefs& p) { p.setString("traningUpgrade", "1"); }, expectBaseKept},
        DamagedText{"TutorialMarkOutOfRange",
                    [](Prefs& p) {
                      p.setInt("traningUpgrade", 99);
                      p.deleteKey("traningId");
                    },
                    [](const Finished& f) {
                      expectBaseKept(f);
                      EXPECT_EQ(prefsOf(f)["traningId"], 11) << "a lost step counts as done";
                    }},
        DamagedText{"StartAndTutorialMarkBothMissing",
                    [](Prefs& p) {
                      p.deleteKey("start");
                      p.deleteKey("traningUpgrade");
                    },
                    expectBaseKept},
        DamagedText{"BuildingsNotParsingKeepsTheOtherTextsAside",
                    [](Prefs& p) {
                      p.setString("buildings", "{\"0\":");
                      // This text parses, but it belongs to a base that can no longer be read. It
                      // has to be kept aside with the others, or the new base would inherit it.
                      p.setString("warriors", R"({"0":{"id":3}})");
                    },
                    [](const Finished& f) {
                      const Json& prefs = prefsOf(f);
                      EXPECT_EQ(prefs["buildings.bad"], "{\"0\":");
                      EXPECT_EQ(prefs["products.bad"], R"({"0":{"id":"0","count":500}})");
                      EXPECT_EQ(prefs["warriors.bad"], R"({"0":{"id":3}})");
                      EXPECT_NE(f.errors.find("buildings.bad"), std::string::npos) << f.errors;
                      EXPECT_EQ(buildingCount(f), 2) << "a new base in place of the unreadable one";
                    }},
        DamagedText{"ASecondDamagedLaunchKeepsTheFirstCopy",
                    [](Prefs& p) {
                      // The key for the kept copy is already taken, so the new damaged text must
                      // go under another name and not replace the first.
                      p.setString("buildings.bad", "the first damaged text");
                      p.setString("buildings", "the second");
                    },
                    [](const Finished& f) {
                      EXPECT_EQ(prefsOf(f)["buildings.bad"], "the first damaged text");
                      EXPECT_EQ(prefsOf(f)["buildings.bad.2"], "the second");
                    }},
        DamagedText{"NegativeStock", [](Prefs& p) { p.setString("products", R"({"0":{"id":"0","count":-1e9}})"); },
                    [](const Finished& f) {
                      expectBaseKept(f);
                      EXPECT_GE(gold(f), 0);
                      EXPECT_TRUE(prefsOf(f).contains("products.bad"));
                    }},
        DamagedText{"WarehouseCapacityNaN",
                    [](Prefs& p) {
                      // Comparisons with NaN are false, so a range check that just looks for
                      // values too small or too large lets it through.
                      p.setString("buildings", withMember(p.getString("buildings"), "0", "storageCapacity", "nan"));
                    },
                    [](const Finished& f) {
                      expectBaseKept(f);
                      const float capacity = stateOf(f)["buildings"]["0"]["dataF"]["storageCapacity"].get<float>();
                      EXPECT_EQ(capacity, 1000) << "the catalogue's";
                      EXPECT_TRUE(prefsOf(f).contains("buildings.bad"));
                    }},
        DamagedText{"WarehouseCapacityNegative",
                    [](Prefs& p) {
                      p.setString("buildings", withMember(p.getString("buildings"), "0", "storageCapacity", "-1000"));
                    },
                    [](const Finished& f) {
                      expectBaseKept(f);
                      EXPECT_EQ(stateOf(f)["buildings"]["0"]["dataF"]["storageCapacity"].get<float>(), 1000);
                      // The tolerance leaves room for what the mine may add during the session. A
                      // capacity still at -1000 would have no room for the 500.
                      EXPECT_NEAR(gold(f), 500, 1) << "the stock fits the warehouse again";
                    }},
        DamagedText{"ProductionTimeZero",
                    [](Prefs& p) {
                      p.setString("buildings", withMember(p.getString("buildings"), "2", "productionTime", "0"));
                    },
                    [](const Finished& f) {
                      expectBaseKept(f);
                      // A production time of zero would mean endless output in any span of time,
                      // so the loaded value has to have a lower limit.
                      EXPECT_GE(stateOf(f)["buildings"]["2"]["dataF"]["productionTime"].get<float>(), 0.5f);
                    }},
        DamagedText{"FiveHundredWarriorsInBarracksForNone",
                    [](Prefs& p) {
                      Json army = Json::object();
                      // Each of the 500 entries is plausible by itself; it is their number that
                      // does not fit a base without barracks.
                      for (int i = 0; i < 500; ++i)
                        army[std::to_string(i)] = parseJson(
                            R"({"id":3,"x":4,"y":0.35,"z":8,"hp":150,"range":1,"reload":2,"damage":10,"moveSpeed":4,)"
                            R"("speed":10,"type":"Shooting","enemySearch":"SearchAny","prefab":"Melee","ammo":"1"})");
                      p.setString("warriors", writeJson(army));
                    },
                    [](const Finished& f) {
                      expectBaseKept(f);
                      EXPECT_LE(stateOf(f)["warriors"].size(), 20u);
                      EXPECT_TRUE(prefsOf(f).contains("warriors.bad"));
                    }},
        DamagedText{"WaveNumberOutOfReach", [](Prefs& p) { p.setString("countWaves", "2147483647"); },
                    [](const Finished& f) {
                      expectBaseKept(f);
                      // The saved text is the largest 32-bit int, where adding one more wave would
                      // overflow. It is read as long long so that the check itself can hold
                      // whatever comes back.
                      EXPECT_LT(stateOf(f)["waves"]["countWaves"].get<long long>(), 100000);
                      EXPECT_EQ(prefsOf(f)["countWaves.bad"], "2147483647");
                    }}),
    [](const ::testing::TestParamInfo<DamagedText>& info) { return std::string(info.param.name); });

// While another process holds the write lock, the game's saves are held back (the game
// goes on), the driver says when it no longer saves, and everything lands once the lock
// is gone.
TEST_F(SaveSafetyTest, SavesHeldBackByABusyStoreLandLater) {
  const fs::path dir = device("busyplay");
  // Unlike runScript(), a Session stays open between commands, so the test can take and release
  // the lock while the game runs.
  saveproc::Session game(Options{dir, kClock});
  ASSERT_TRUE(game.ask(R"({"cmd":"run","seconds":2.5})"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(store(dir).c_str(), &other), SQLITE_OK);
  // Takes the write lock and still lets others read. It comes after the launch, so the game has
  // opened its store normally and meets the lock just when it saves.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  // Selects the mine, opens its upgrade and confirms it, which gives the game something to save
  // while it cannot write.
  ASSERT_TRUE(game.ask(R"({"cmd":"tap","object":"2"})"));
  ASSERT_TRUE(game.ask(R"({"cmd":"press","action":"buildingUpgradeInfo"})"));
  const std::optional<Json> upgraded = game.ask(R"({"cmd":"press","action":"buildingUpgradeOk"})");
  ASSERT_TRUE(upgraded && (*upgraded)["ok"].get<bool>());
  std::optional<Json> state = game.ask(R"({"cmd":"state"})");
  ASSERT_TRUE(state);
  EXPECT_TRUE((*state)["saving"].get<bool>()) << "a short busy spell";
  // Long enough to pass the time for which the game puts up with a busy store in silence. The
  // earlier check shows that it does not complain at once.
  ASSERT_TRUE(game.ask(R"({"cmd":"run","seconds":15})"));
  state = game.ask(R"({"cmd":"state"})");
  EXPECT_FALSE((*state)["saving"].get<bool>()) << "busy for long: the player is told";

  // Nothing was written in this transaction; ending it just gives the lock back.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(game.ask(R"({"cmd":"run","seconds":1.5})"));
  state = game.ask(R"({"cmd":"state"})");
  EXPECT_TRUE((*state)["saving"].get<bool>());
  // Read while the session is still open, so the upgrade was saved by the running game and not by
  // its quitting.
  Prefs after(store(dir));
  EXPECT_EQ(getInt(parseJson(after.getString("buildings"))["2"]["lvl"]), 2) << "the held-back save landed";
}

// ---------------------------------------------------------------- ends of a session

TEST_F(SaveSafetyTest, AKillJustAfterTheCatchUpKeepsTheCredit) {
  const fs::path dir = device("catchup");
  // The store notes kClock as the last session, so this launch has 3600 seconds to catch up.
  saveproc::Session game(Options{dir, kClock + 3600});  // an hour away
  ASSERT_TRUE(game.ask(R"({"cmd":"run","seconds":2.5})"));
  const std::optional<Json> state = game.ask(R"({"cmd":"state"})");
  ASSERT_TRUE(state);
  const float credited = (*state)["storage"]["products"]["0"].get<float>();
  EXPECT_NEAR(credited, 500 + 205.7, 1.0) << "3600 / 5 / 7 * 2";
  // No quit comes first, so whatever the game has not stored by now is lost.
  game.kill();
  // The same clock again, so nothing more may be credited. A credit saved without its moment would
  // be paid twice, giving about 911 gold; a moment saved without its credit would leave about 500.
  const Finished f = runScript(Options{dir, kClock + 3600}, kLaunchAndLook);
  ASSERT_EQ(f.replies.size(), 4u) << f.errors;
  EXPECT_NEAR(gold(f), credited, 1.0) << "kept";
}

TEST_F(SaveSafetyTest, AnUpgradeThenQuitIsKept) {
  const fs::path dir = device("quit");
  const Finished first =
      runScript(Options{dir, kClock},
                {R"({"cmd":"run","seconds":1.2})", R"({"cmd":"tap","object":"2"})",
                 R"({"cmd":"press","action":"buildingUpgradeInfo"})", R"({"cmd":"press","action":"buildingUpgradeOk"})",
                 R"({"cmd":"state"})", R"({"cmd":"quit"})"});
  // Six replies for six commands, so index 3 is the confirmed upgrade and index 4 the state after
  // it.
  ASSERT_EQ(first.replies.size(), 6u) << first.errors;
  ASSERT_TRUE(first.replies[3]["ok"].get<bool>()) << first.replies[3];
  ASSERT_EQ(first.replies[4]["buildings"]["2"]["lvl"], 2);
  const Finished f = runScript(Options{dir, kClock}, kLaunchAndLook);
  ASSERT_EQ(f.replies.size(), 4u) << f.errors;
  EXPECT_EQ(stateOf(f)["buildings"]["2"]["lvl"], 2);
}

TEST_F(SaveSafetyTest, QuittingInTheFirstSecondSavesNoEmptyField) {
  const fs::path dir = device("early");
  // Half a second is less than the 1.2 seconds the other scripts wait before the first press, so
  // the quit can come before the base is in play.
  const Finished first = runScript(Options{dir, kClock}, {R"({"cmd":"run","seconds":0.5})", R"({"cmd":"quit"})"});
  ASSERT_EQ(first.exitCode, 0);
  // Compares the whole text, so even a save that changed a single value would be noticed.
  EXPECT_EQ(Prefs(store(dir)).getString("buildings"), seedText("buildings"));
}

// Sessions that catch up an hour away, walk the tutorial's first step (buy and place a
// gold mine) and autosave, killed part way. After each kill the store opens whole,
// nothing is kept aside, the credit and its noted moment are both there or both not,
// and the tutorial's step and the placed mine are both there or both not.
const std::vector<std::string> kStepScript = {
    R"({"cmd":"run","seconds":1.2})",
    R"({"cmd":"press","action":"getBuildingsInfo"})",
    R"({"cmd":"press","action":"getBuildingInfo","name":"0"})",
    R"({"cmd":"press","action":"buildBuilding"})",
    R"({"cmd":"press","action":"buildBuildingOk"})",
    R"({"cmd":"run","seconds":1.5})",
    R"({"cmd":"run","seconds":3})",
};
// The saved device notes kClock as its last session, so each session at this time starts with an
// hour to catch up.
constexpr double kStepNow = kClock + 3600;

// The tutorial's first step on the saved new base, an hour after the last session.
void prepareTutorialStep(const fs::path& file) {
  Prefs prefs(file);
  Json buildings = parseJson(prefs.getString("buildings"));
  // Takes the mine away and sets the step back to 0, so the placement and the step both start as
  // not done and have to change together.
  buildings.erase("2");
  prefs.setString("buildings", writeJson(buildings));
  prefs.setInt("traningId", 0);
}

// `answered`: the commands of kStepScript the game had answered before the kill.
void expectWholeAfterKill(const fs::path& dir, int answered) {
  // Checked before the test opens the store itself, so a file found here was set aside by the
  // game's process.
  EXPECT_TRUE(setAside(dir).empty());
  Prefs prefs(dir / "prefs.sqlite");
  ASSERT_TRUE(prefs.ok()) << prefs.lastError();
  // A key with this ending would mean that the game had found one of its own texts unreadable.
  for (const auto& [key, value] : prefs.all()) EXPECT_EQ(key.find(".bad"), std::string::npos) << key;

  const Json buildings = parseJson(prefs.getString("buildings"));
  ASSERT_TRUE(buildings.contains("1")) << "the main building";
  // The position counts too: a mine saved anywhere other than x 8 and z 0 is not the one the
  // script placed.
  const bool minePlaced =
      buildings.contains("2") && getFlt(buildings["2"]["x"]) == 8 && getFlt(buildings["2"]["z"]) == 0;
  // Comparing the two conditions catches both halves of a torn save: a step without its mine, and
  // a mine without its step.
  EXPECT_EQ(prefs.getInt("traningId") >= 1, minePlaced) << "the step and the placement land together";
  // The fifth command confirms the placement. Once it is answered, the mine must be on disk,
  // however soon the kill follows.
  if (answered >= 5) {
    EXPECT_TRUE(minePlaced) << "a confirmed placement stays";
  }

  const bool noted = prefs.getInt("offlineTime") >= static_cast<int>(kStepNow);
  const Json products = parseJson(prefs.getString("products"));
  const float stock = getFlt(products["0"]["count"]);
  const float spent = buildings.contains("2") ? 10 : 0;
  // The stock starts at 500. With the mine placed and no credit it is 490, and adding back the 10
  // gives 500, below 600; a sum above 600 therefore means that the hour was credited.
  EXPECT_EQ(noted, stock + spent > 600) << "the credit and its moment land together; stock " << stock;
  // The sixth command brings the run to 2.7 seconds, by which time the catch-up must have been
  // stored.
  if (answered >= 6) {
    EXPECT_TRUE(noted) << "the catch-up had run";
  }
}

// Kills at random moments.
TEST_F(SaveSafetyTest, KillsDuringSavesPlacementsAndTheCatchUpLoseNothing) {
  // A fixed seed repeats the same choices in each run, though where a kill lands still depends on
  // the machine's timing.
  std::mt19937 random(20261225);
  constexpr int kRounds = 14;
  const std::vector<std::string>& script = kStepScript;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path dir = device("kill" + std::to_string(round));
    prepareTutorialStep(store(dir));
    // Both ends are included: 0 kills the game during the first command, and 7 kills it after the
    // whole script has been answered.
    const int answered = std::uniform_int_distribution<int>(0, static_cast<int>(script.size()))(random);
    {
      saveproc::Session game(Options{dir, kStepNow});
      for (int i = 0; i < answered; ++i) ASSERT_TRUE(game.ask(script[i])) << script[i];
      // Sent without waiting for the reply, so the kill, up to 40 milliseconds later, can land in
      // the middle of the work. The command is not counted as answered, so its effect may be there
      // or not, but not by halves.
      if (answered < static_cast<int>(script.size())) game.send(script[answered]);
      ::usleep(std::uniform_int_distribution<int>(0, 40000)(random));
      game.kill();
    }
    expectWholeAfterKill(dir, answered);
  }
}

// The same session killed at each step of the store's writer in turn, from the first
// write to the last of the session's end: taking the writes, after BEGIN, after each
// key, before COMMIT and after it.
TEST_F(SaveSafetyTest, AKillAtEveryStepOfTheStoresWriterLosesNothing) {
  std::vector<std::string> script = kStepScript;
  // Quitting is part of the script, so the saves made at the end of the session are cut as well.
  script.push_back(R"({"cmd":"quit"})");
  std::set<std::string> stepsHit;
  long step = 1;
  // Has no end condition, because the number of write steps is not known beforehand. Each round
  // kills one step later, until a session gets through because its step is never reached.
  for (;; ++step) {
    SCOPED_TRACE("write step " + std::to_string(step));
    const fs::path dir = device("step" + std::to_string(step));
    prepareTutorialStep(store(dir));
    Options options{dir, kStepNow};
    options.killAtWriteStep = step;
    const Finished f = runScript(options, script);
    // The session outlived its write steps, so each earlier one has had its kill. It must then end
    // like a normal session, with all 8 commands answered.
    if (!f.killed) {
      EXPECT_EQ(f.exitCode, 0) << f.errors;
      EXPECT_EQ(f.replies.size(), script.size());
      break;
    }
    const std::string said = "killed at the write step ";
    const size_t at = f.errors.find(said);
    ASSERT_NE(at, std::string::npos) << f.errors;
    // Takes the step's name from behind the fixed text to the end of the line. With the text at
    // position 0, its length 25 and the line break at 30, five characters remain: "begin".
    stepsHit.insert(f.errors.substr(at + said.size(), f.errors.find('\n', at) - at - said.size()));
    // The number of replies says how far the script got, which decides what must already be
    // stored.
    expectWholeAfterKill(dir, static_cast<int>(f.replies.size()));
    fs::remove_all(dir);
    if (step > 1000) FAIL() << "the session never ends";
  }
  // Compares the exact set, so the test fails when one of the five stages is never hit and also
  // when the writer reports a new one.
  EXPECT_EQ(stepsHit, (std::set<std::string>{"begin", "begun", "written", "committing", "committed"}));
  // The loop stops at the first step that killed nothing, so a value above 20 means at least 20
  // sessions were cut.
  EXPECT_GT(step, 20) << "every save of the session was cut";
}

}  // namespace
