/*
 * Exercises the Prefs key-value store against real SQLite files, from fallbacks and overwrites
 * through nested batches to failed and delayed writes. The fixture gives each test its own folder,
 * and entriesOnDisk reads the file through a separate store, so tests can compare what a Prefs
 * object reports with what has actually landed. Crash and full-disk cases run in a forked child
 * that reports by exit code, after which the parent reopens the file. Busy cases hold the lock
 * from a raw SQLite connection, and WriterGate stops the background writer at a known point. The
 * order of the steps matters in these tests: a lock, limit or gate has to be in place before the
 * writes it should affect.
 */
#include "platform/Prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::pair<std::string, Prefs::Value>>;

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep test processes running side by side out of each other's
    // folders. Process ids are reused, so leftovers under the same name are cleared before the
    // folder is made.
    dir_ = fs::temp_directory_path() /
           ("kestrune-prefs-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload reports failure without throwing, so a folder that cannot be removed
    // does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // One level of missing folders, as on a first run.
  fs::path file() const { return dir_ / "data" / "prefs.sqlite"; }

  // The state of a saved game before the save under test.
  void writeSavedGame() {
    // The store is local, so it is closed again before the calling test opens the file. A failed
    // ASSERT here returns only from this helper; the test itself carries on.
    Prefs prefs(file());
    ASSERT_TRUE(prefs.ok()) << prefs.lastError();
    prefs.setInt("start", 3);
    prefs.setString("buildings", R"({"0":{"id":2,"lvl":1}})");
    prefs.setString("products", R"({"0":{"id":"0","count":1000}})");
    prefs.setString("countWaves", "4");
  }
  // Listed in key order, because the tests compare it directly with all(). The kinds matter too:
  // countWaves is the text "4", while start is the integer 3.
  Entries savedGame() const {
    return {{"buildings", R"({"0":{"id":2,"lvl":1}})"},
            {"countWaves", "4"},
            {"products", R"({"0":{"id":"0","count":1000}})"},
            {"start", 3}};
  }
  // Opens a second store on the same file, so it sees only what has landed there, not writes that
  // the test's own Prefs still holds in a batch or is waiting to write.
  Entries entriesOnDisk() const { return Prefs(file()).all(); }

  fs::path dir_;
};

TEST_F(PrefsTest, MissingKeysReadTheFallback) {
  Prefs prefs(file());
  ASSERT_TRUE(prefs.ok()) << prefs.lastError();
  // Opening alone creates the missing data folder and the file; nothing has been written yet.
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(prefs.getInt("start"), 0);
  EXPECT_EQ(prefs.getString("buildings"), "");
  EXPECT_EQ(prefs.getInt("start", 5), 5);
  EXPECT_EQ(prefs.getString("name", "Player"), "Player");
  EXPECT_FALSE(prefs.hasKey("start"));
  EXPECT_TRUE(prefs.all().empty());
}

TEST_F(PrefsTest, IntegerAndTextKeysAreKeptApart) {
  Prefs prefs(file());
  prefs.setInt("start", 3);
  prefs.setString("countWaves", "12");
  EXPECT_EQ(prefs.getInt("start"), 3);
  EXPECT_EQ(prefs.getString("start"), "");
  EXPECT_EQ(prefs.getString("countWaves"), "12");
  EXPECT_EQ(prefs.getInt("countWaves", -1), -1);  // a text is never read as a number
  EXPECT_TRUE(prefs.hasKey("start"));
  EXPECT_TRUE(prefs.hasKey("countWaves"));

  prefs.setString("start", "x");  // a key can change kind
  // Once the key holds text, the integer read falls back to 0, and all() lists start once: the new
  // kind replaces the old value instead of sitting beside it.
  EXPECT_EQ(prefs.getInt("start"), 0);
  EXPECT_EQ(prefs.getString("start"), "x");
  EXPECT_EQ(prefs.all(), (Entries{{"countWaves", "12"}, {"start", "x"}}));
}

TEST_F(PrefsTest, OverwriteDeleteAndListInKeyOrder) {
  Prefs prefs(file());
  prefs.setInt("offlineTime", 100);
  prefs.setInt("offlineTime", std::numeric_limits<int>::min());
  prefs.setString("b", "1");
  prefs.setString("b", "");
  prefs.setInt("Б", 1);
  prefs.setInt("10", 10);
  prefs.setInt("2", 2);
  EXPECT_EQ(prefs.getInt("offlineTime"), std::numeric_limits<int>::min());
  EXPECT_TRUE(prefs.hasKey("b"));  // the empty text is still a value
  // Keys sort as text by their bytes, not as numbers: "10" comes before "2" because '1' is below
  // '2', and the Cyrillic key comes last because its UTF-8 bytes lie above ASCII.
  EXPECT_EQ(prefs.all(),
            (Entries{{"10", 10}, {"2", 2}, {"b", ""}, {"offlineTime", std::numeric_limits<int>::min()}, {"Б", 1}}));

  prefs.deleteKey("b");
  // Deleting an absent key is not an error: lastError is still empty at the end. Five keys were
  // listed, so removing b leaves four.
  prefs.deleteKey("never-there");
  EXPECT_FALSE(prefs.hasKey("b"));
  EXPECT_EQ(prefs.all().size(), 4u);
  prefs.deleteAll();
  EXPECT_TRUE(prefs.all().empty());
  EXPECT_TRUE(prefs.lastError().empty()) << prefs.lastError();
}

TEST_F(PrefsTest, ValuesSurviveReopening) {
  // SQLite pages hold at most 65536 bytes, so a text of 200000 characters has to be spread over
  // several pages and joined again on reading.
  const std::string bigText(200000, 'x');
  {
    Prefs first(file());
    first.setInt("max", std::numeric_limits<int>::max());
    first.setString("big", bigText);
    Prefs second(file());  // while the first is still open
    EXPECT_EQ(second.getInt("max"), std::numeric_limits<int>::max());
    EXPECT_EQ(second.getString("big"), bigText);
  }
  Prefs reopened(file());
  EXPECT_EQ(reopened.getInt("max"), std::numeric_limits<int>::max());
  EXPECT_EQ(reopened.getString("big"), bigText);
}

TEST_F(PrefsTest, KeysAndValuesAreStoredVerbatim) {
  const std::vector<std::string> texts = {
      "it's",
      "\"quoted\"",
      "a; DROP TABLE prefs; --",
      "x'); DELETE FROM prefs; --",
      "?1 ?2 :key @v $v",
      "%_*",
      "Язык",
      "",
      " spaced ",
      R"({"0":{"id":"0","count":"1,5"}})",
  };
  // Makes a value that differs from its key yet repeats the same awkward characters, so both
  // columns are tested: " spaced " gives " spaced | spaced ", and the empty key gets "|".
  const auto twice = [](const std::string& text) {
    std::string value = text;
    value += '|';
    value += text;
    return value;
  };
  {
    Prefs prefs(file());
    for (const auto& text : texts) prefs.setString(text, twice(text));
  }
  Prefs prefs(file());
  for (const auto& text : texts) EXPECT_EQ(prefs.getString(text), twice(text)) << text;
  // An equal count shows that no key was merged with another, trimmed into one, or removed by SQL
  // text inside a key or value.
  EXPECT_EQ(prefs.all().size(), texts.size());
}

TEST_F(PrefsTest, BatchLeftWithoutCommitLeavesEarlierValuesWhole) {
  writeSavedGame();
  {
    Prefs prefs(file());
    // Declared after prefs and so destroyed before it: the uncommitted batch is undone while its
    // store is still open. Swapping the two declarations would not even compile, as the batch
    // needs the store.
    Prefs::Batch save(prefs);
    prefs.setString("buildings", "{}");
    prefs.setString("warriors", "{}");
    prefs.setInt("start", 0);
    prefs.deleteKey("countWaves");
    EXPECT_EQ(prefs.getInt("start"), 0);  // the batch reads its own writes
    EXPECT_FALSE(prefs.hasKey("countWaves"));
  }
  EXPECT_EQ(entriesOnDisk(), savedGame());
}

TEST_F(PrefsTest, CommittedBatchLandsEveryKey) {
  writeSavedGame();
  {
    Prefs prefs(file());
    Prefs::Batch save(prefs);
    prefs.setString("buildings", "{}");
    prefs.setString("warriors", "{}");
    prefs.deleteKey("countWaves");
    EXPECT_TRUE(save.commit()) << prefs.lastError();
    EXPECT_FALSE(save.commit());  // nothing left to commit
  }
  EXPECT_EQ(
      entriesOnDisk(),
      (Entries{
          {"buildings", "{}"}, {"products", R"({"0":{"id":"0","count":1000}})"}, {"start", 3}, {"warriors", "{}"}}));
}

TEST_F(PrefsTest, NestedBatchJoinsTheOuterOne) {
  writeSavedGame();
  Prefs prefs(file());
  // A separate store on the same file, opened before the batch starts, so it shows what others can
  // read while the batch is still open.
  Prefs observer(file());
  {
    Prefs::Batch outer(prefs);
    prefs.setString("buildings", "{}");
    {
      Prefs::Batch inner(prefs);
      prefs.setString("warriors", "{}");
      // True here means only that the inner batch ended well. Its write stays part of the outer
      // batch, as the observer shows next.
      EXPECT_TRUE(inner.commit());
    }
    EXPECT_EQ(observer.all(), savedGame());  // nothing lands before the outer commit
    EXPECT_TRUE(outer.commit()) << prefs.lastError();
  }
  EXPECT_EQ(observer.getString("buildings"), "{}");
  EXPECT_EQ(observer.getString("warriors"), "{}");
}

TEST_F(PrefsTest, AbandonedInnerBatchDoomsTheWholeSave) {
  writeSavedGame();
  Prefs prefs(file());
  {
    Prefs::Batch outer(prefs);
    prefs.setString("buildings", "{}");
    {
      Prefs::Batch inner(prefs);
      prefs.setString("warriors", "{}");
    }  // left without commit, as when a save step throws
    // Written after the inner batch was abandoned but still inside the outer one, so it is dropped
    // as well; otherwise products would land without the buildings and warriors saved with it.
    prefs.setString("products", "{}");
    EXPECT_FALSE(outer.commit());
  }
  EXPECT_EQ(prefs.all(), savedGame());
  prefs.setInt("start", 4);  // later writes work again
  // start sorts last among the saved keys, so back() picks it out.
  EXPECT_EQ(entriesOnDisk().back(), (std::pair<std::string, Prefs::Value>{"start", 4}));
}

TEST_F(PrefsTest, UnusableFileReadsFallbacksAndDropsWrites) {
  const fs::path plainFile = dir_ / "plain";
  std::ofstream(plainFile) << "not a folder";
  const fs::path notADatabase = dir_ / "garbage.sqlite";
  const std::string garbage(4096, 'g');
  std::ofstream(notADatabase) << garbage;

  // Three ways to fail: a path whose parent is a plain file, so its folder cannot be created; a
  // path that is itself a folder; and a file whose content is not an SQLite database.
  for (const fs::path& path : {plainFile / "prefs.sqlite", dir_, notADatabase}) {
    Prefs prefs(path);
    EXPECT_FALSE(prefs.ok()) << path;
    EXPECT_FALSE(prefs.lastError().empty()) << path;
    prefs.setInt("start", 3);
    prefs.setString("name", "x");
    prefs.deleteKey("name");
    prefs.deleteAll();
    EXPECT_EQ(prefs.getInt("start", 7), 7);
    EXPECT_EQ(prefs.getString("name", "d"), "d");
    EXPECT_FALSE(prefs.hasKey("start"));
    EXPECT_TRUE(prefs.all().empty());
    Prefs::Batch batch(prefs);
    EXPECT_FALSE(batch.commit());
  }
  std::ifstream in(notADatabase);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);  // left as it was
}

// Runs body in a child process and returns its exit code; the child never returns
// into the test framework.
template <typename Body>
int inChildProcess(Body body) {
  // The child leaves through _exit, which skips exit handlers and stdio flushing inherited from
  // the test runner. A return from body still destroys body's own locals first. The result is -1
  // when the fork or wait fails or a signal ends the child, which keeps a crash apart from the
  // small positive codes the bodies return.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Writes a save big enough to spill out of the page cache into the log file.
int writeBigSave(Prefs& prefs) {
  const std::string block(8192, 'w');
  // 600 values of 8192 bytes come to 4915200 bytes, about 4.7 MiB, well above SQLite's default
  // page cache of roughly 2 MB.
  for (int i = 0; i < 600; ++i) prefs.setString("warrior" + std::to_string(i), block);
  prefs.setString("buildings", "{}");
  prefs.setInt("start", 0);
  prefs.deleteKey("countWaves");
  // The fallback 9 tells a stored 0 from a missing key. Reading back inside the open batch also
  // proves the writes were accepted before the process stops.
  const bool seen = prefs.getString("warrior599") == block && prefs.getInt("start", 9) == 0;
  return seen ? 0 : 3;
}

TEST_F(PrefsTest, ProcessKilledMidSaveLeavesThePreviousSave) {
  for (const bool commits : {false, true}) {
    SCOPED_TRACE(commits ? "committed" : "killed before commit");
    // The second round must not start from the database and log files the first child left behind.
    fs::remove_all(file().parent_path());
    writeSavedGame();
    // The store is opened inside the child because an SQLite connection must not be carried across
    // a fork. No store is open in the parent at this point.
    const int code = inChildProcess([&] {
      Prefs prefs(file());
      if (!prefs.ok()) return 2;
      Prefs::Batch save(prefs);
      const int written = writeBigSave(prefs);
      if (written != 0) return written;
      if (commits && !save.commit()) return 4;
      ::_exit(0);  // no destructors: the process just stops
    });
    ASSERT_EQ(code, 0);
    Prefs prefs(file());
    if (commits) {
      EXPECT_EQ(prefs.getInt("start", 9), 0);
      EXPECT_FALSE(prefs.hasKey("countWaves"));
      // 600 warrior keys plus buildings, products and start make 603; countWaves was deleted by
      // the save.
      EXPECT_EQ(prefs.all().size(), 603u);
    } else {
      EXPECT_EQ(prefs.all(), savedGame());
    }
  }
}

TEST_F(PrefsTest, AFullDiskHoldsWritesBackUntilThereIsRoom) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "writing in the background" : "writing on the caller's thread");
    fs::remove_all(file().parent_path());
    writeSavedGame();
    // The file size limit and the signal setting apply to a whole process, so they are changed
    // only in the child. SIGXFSZ would by default kill it on the first oversized write; ignored,
    // the write fails with an error that the store can handle.
    const int code = inChildProcess([&] {
      Prefs prefs(file());
      if (!prefs.ok()) return 2;
      if (background) prefs.writeInBackground();
      // From here on no file may grow past 64 KiB, as on a full disk; the hard limit
      // stays, so that room can be made again below.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit roomy{};
      if (::getrlimit(RLIMIT_FSIZE, &roomy) != 0) return 3;
      const rlimit full{64 * 1024, roomy.rlim_max};
      if (::setrlimit(RLIMIT_FSIZE, &full) != 0) return 3;

      // 1 MiB is sixteen times the 64 KiB limit, so this value cannot fit in any file the child
      // may write.
      const std::string tooBig(1 << 20, 'x');
      prefs.setString("alone", tooBig);
      prefs.flush();
      // Unlike a short busy spell, a full disk turns saving() off at the first failure, while the
      // write stays pending.
      if (prefs.lastError().empty() || prefs.saving() || !prefs.pendingWrites()) return 4;
      if (prefs.getString("alone") != tooBig) return 5;  // read back as written

      // Enough to spill out of the page cache, so the failure comes from a write in
      // the middle of the transaction; none of it may land on its own.
      {
        Prefs::Batch save(prefs);
        prefs.setString("buildings", "{}");
        for (int i = 0; i < 4; ++i) prefs.setString("warrior" + std::to_string(i), tooBig);
        prefs.setInt("start", 0);
        // commit() answers differently by mode: on the caller's thread it is false because nothing
        // landed, in the background it is true because the batch was only handed over. The failure
        // there shows up in the flush below.
        if (save.commit() != background) return 6;  // in the background: handed over whole
      }
      if (prefs.flush() || prefs.saving()) return 6;
      if (prefs.getInt("start", 9) != 0) return 7;
      if (Prefs(file()).all() != savedGame()) return 8;  // the file still holds the last save

      if (::setrlimit(RLIMIT_FSIZE, &roomy) != 0) return 9;
      // Making room is not enough on its own here: the held writes are asked for again, then
      // flush() waits for the outcome and saving() has to recover.
      prefs.retryPending();
      if (!prefs.flush() || !prefs.saving()) return 10;
      return 0;
    });
    ASSERT_EQ(code, 0);
    Prefs prefs(file());
    EXPECT_EQ(prefs.getInt("start", 9), 0);
    EXPECT_EQ(prefs.getString("buildings"), "{}");
    // This value was held back before the batch was, so finding it here shows that the earlier
    // write was kept and not replaced by the later ones.
    EXPECT_EQ(prefs.getString("alone").size(), std::size_t{1} << 20);
    EXPECT_EQ(prefs.getString("warrior3").size(), std::size_t{1} << 20);
  }
}

// Another process holding the write lock: a write is held back at once instead of
// waiting for it, reads see it, and it lands (whole, in order) once the lock is gone.
TEST_F(PrefsTest, ABusyStoreHoldsWritesBackAndLandsThemLater) {
  writeSavedGame();
  Prefs prefs(file());
  ASSERT_TRUE(prefs.ok());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock but still lets others read, which is why entriesOnDisk
  // works while the lock is held.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  prefs.setInt("start", 5);
  {
    Prefs::Batch save(prefs);
    prefs.setString("buildings", "{}");
    prefs.deleteKey("countWaves");
    EXPECT_FALSE(save.commit()) << "held back, not landed";
  }
  EXPECT_TRUE(prefs.pendingWrites());
  EXPECT_TRUE(prefs.saving()) << "a short busy spell is no failure to save";
  EXPECT_EQ(prefs.getInt("start"), 5);
  EXPECT_FALSE(prefs.hasKey("countWaves"));
  EXPECT_FALSE(prefs.retryPending());
  EXPECT_EQ(entriesOnDisk(), savedGame());

  // Twelve more failed attempts are enough to turn saving() off. The test does not pin the exact
  // attempt at which that happens.
  for (int i = 0; i < 12; ++i) prefs.retryPending();
  EXPECT_FALSE(prefs.saving()) << "busy for long, the game no longer saves";

  // The other connection wrote nothing, so this commit only releases the lock.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(prefs.retryPending());
  EXPECT_TRUE(prefs.saving());
  EXPECT_EQ(entriesOnDisk(),
            (Entries{{"buildings", "{}"}, {"products", R"({"0":{"id":"0","count":1000}})"}, {"start", 5}}));
}

// --- writing in the background

// Holds the store's writer at the start of each attempt until let go, and counts the
// attempts.
class WriterGate {
 public:
  WriterGate() {
    // The hook is a single static shared by the stores, so a gate must be in place before the
    // writes it should hold. Steps other than begin pass through untouched.
    Prefs::writeStepForTest = [this](Prefs::WriteStep step) {
      if (step != Prefs::WriteStep::begin) return;
      std::unique_lock lock(mutex_);
      // Counted before blocking, so waitForAttempt returns while the writer is still held. Once
      // open_ is set it is never reset, and later attempts are counted but run straight through.
      ++attempts_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    };
  }
  ~WriterGate() {
    open();
    // The callback captures this gate, so it must not stay installed once the gate is gone.
    Prefs::writeStepForTest = nullptr;  // the stores using it are gone by now
  }
  void waitForAttempt(int n) {
    std::unique_lock lock(mutex_);
    // Using >= makes a wait for an attempt that has already begun return at once, so a fast writer
    // cannot be missed.
    changed_.wait(lock, [&] { return attempts_ >= n; });
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int attempts() {
    const std::lock_guard lock(mutex_);
    return attempts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int attempts_ = 0;
};

// While the writer is held in the middle of one save, two more arrive: the game reads
// its own latest writes, the file still holds the save before, and the two waiting
// saves land as one, the newer over the older.
TEST_F(PrefsTest, InTheBackgroundReadsSeeTheLatestWritesAndANewerSaveReplacesAWaitingOne) {
  writeSavedGame();
  // Created after the starting save, so those writes are not counted, and before the store's
  // block, so the gate outlives the store that calls it.
  WriterGate gate;
  {
    Prefs prefs(file());
    prefs.writeInBackground();
    ASSERT_TRUE(prefs.writesInBackground());
    auto save = [&prefs](const std::string& buildings, const char* products) {
      Prefs::Batch batch(prefs);
      prefs.setString("buildings", buildings);
      if (products) prefs.setString("products", products);
      EXPECT_TRUE(batch.commit());
    };
    save("A", nullptr);
    // Waits until the writer has taken up A. Without this, B could join A before the writer
    // starts, and the attempt count below would depend on timing.
    gate.waitForAttempt(1);
    save("B", "B");
    {
      Prefs::Batch doomed(prefs);  // a save cut off on the frame changes nothing
      prefs.setString("buildings", "never");
    }
    save("C", nullptr);
    prefs.setInt("start", 4);
    prefs.deleteKey("countWaves");

    EXPECT_EQ(prefs.getString("buildings"), "C");
    EXPECT_EQ(prefs.getString("products"), "B");
    EXPECT_FALSE(prefs.hasKey("countWaves"));
    // The view is the file overlaid with the waiting writes, newest first: C hides A and B for
    // buildings, products keeps B because the third save did not write it, and countWaves is
    // hidden by its deletion.
    EXPECT_EQ(prefs.all(), (Entries{{"buildings", "C"}, {"products", "B"}, {"start", 4}}));
    EXPECT_TRUE(prefs.pendingWrites());
    EXPECT_TRUE(prefs.saving());
    EXPECT_EQ(entriesOnDisk(), savedGame()) << "nothing landed yet";

    gate.open();
    EXPECT_TRUE(prefs.flush());
    EXPECT_FALSE(prefs.pendingWrites());
    // The single writes to start and countWaves, made while A was held, travel in the second
    // attempt too.
    EXPECT_EQ(gate.attempts(), 2) << "A, then B and C together";
    EXPECT_EQ(entriesOnDisk(), (Entries{{"buildings", "C"}, {"products", "B"}, {"start", 4}}));

    prefs.setString("warriors", "{}");  // landed by the store's end without a flush
  }
  EXPECT_EQ(Prefs(file()).getString("warriors"), "{}");
}

TEST_F(PrefsTest, InTheBackgroundABusyStoreHoldsWritesBackAndLandsThemLater) {
  writeSavedGame();
  Prefs prefs(file());
  prefs.writeInBackground();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  {
    Prefs::Batch save(prefs);
    prefs.setString("buildings", "{}");
    prefs.setInt("start", 5);
    EXPECT_TRUE(save.commit());
  }
  // flush() waits for the attempt and returns its outcome, so false means it ran and failed.
  // commit() above could not know that yet.
  EXPECT_FALSE(prefs.flush()) << "tried, and held back";
  EXPECT_TRUE(prefs.pendingWrites());
  EXPECT_TRUE(prefs.saving()) << "a short busy spell is no failure to save";
  EXPECT_FALSE(prefs.lastError().empty());
  EXPECT_EQ(prefs.getInt("start"), 5);
  for (int i = 0; i < 12; ++i) {
    prefs.retryPending();
    // In the background the outcome is read from flush(), which also makes sure one retry has
    // finished before the next is asked for; retries fired without waiting might merge into fewer
    // attempts.
    EXPECT_FALSE(prefs.flush());
  }
  EXPECT_FALSE(prefs.saving()) << "busy for long, the game no longer saves";
  EXPECT_EQ(entriesOnDisk(), savedGame());

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  prefs.retryPending();
  EXPECT_TRUE(prefs.flush());
  EXPECT_TRUE(prefs.saving());
  EXPECT_EQ(
      entriesOnDisk(),
      (Entries{
          {"buildings", "{}"}, {"countWaves", "4"}, {"products", R"({"0":{"id":"0","count":1000}})"}, {"start", 5}}));
}

TEST_F(PrefsTest, OpenFailuresSayWhetherTheFileIsAStore) {
  const fs::path garbage = dir_ / "garbage.sqlite";
  std::ofstream(garbage) << std::string(4096, 'g');
  EXPECT_EQ(Prefs(garbage).openFailure(), Prefs::OpenFailure::notAStore);

  const fs::path plainFile = dir_ / "plain";
  std::ofstream(plainFile) << "not a folder";
  // The path leads through a plain file, so nothing can be said about a store there: unavailable,
  // not notAStore. The caller can thus tell a damaged file from one that is out of reach.
  EXPECT_EQ(Prefs(plainFile / "prefs.sqlite").openFailure(), Prefs::OpenFailure::unavailable);

  writeSavedGame();
  EXPECT_EQ(Prefs(file()).openFailure(), Prefs::OpenFailure::none);
  // A process that keeps the file to itself.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(Prefs(file()).openFailure(), Prefs::OpenFailure::busy);
  // Closing rolls back the open transaction and drops the lock, so the same file opens normally
  // again with its rows intact.
  sqlite3_close(other);
  EXPECT_EQ(Prefs(file()).all(), savedGame());
}

TEST_F(PrefsTest, RowsAreCopiedFromAnotherStoreIntoOneInMemory) {
  writeSavedGame();
  auto memory = Prefs::inMemory();
  ASSERT_TRUE(memory->ok());
  EXPECT_FALSE(memory->onDisk());
  // A store in memory works, so ok() is true, but saving() is false because nothing written to it
  // reaches a file.
  EXPECT_FALSE(memory->saving());
  // The result is the number of rows copied, here the four keys of the saved game.
  EXPECT_EQ(memory->copyRowsFrom(file()), 4);
  EXPECT_EQ(memory->all(), savedGame());
  memory->setInt("start", 0);
  EXPECT_EQ(memory->getInt("start"), 0);
  EXPECT_EQ(entriesOnDisk(), savedGame()) << "the file is not touched";
}

}  // namespace
