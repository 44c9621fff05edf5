#pragma once

// The device's preferences store: typed keys (integer or text) in one SQLite file.
//
// A missing key reads as the fallback (0 or ""), as does a key that holds the other
// kind. Nothing here throws: a store that cannot be opened reads fallbacks and drops
// writes. A write that the file refuses (another process holds the write lock, the
// disk is full, an I/O error) is held back in memory, read back as written, and landed
// with the next write or retryPending(); writes never wait more than the busy wait
// (none by default), so a busy file never stalls a frame. Use from one thread.
//
// writeInBackground() hands the file to a writer thread of the store's own: from then
// on a write only updates the store's copy in memory, which every read is served from
// (so reads see the game's latest writes whatever has landed yet), and queues the
// change; the writer lands each group of queued changes in one transaction. A group
// waiting while the writer is busy takes in the later writes (a newer save replaces a
// waiting one), so the file only ever holds the state after some batch. flush() waits
// for the writer.

#include <array>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class Prefs {
 public:
  using Value = std::variant<int, std::string>;

  // Why a file could not be opened as a store.
  enum class OpenFailure {
    none,
    notAStore,    // not a store, or it fails its integrity check: only this may be set aside
    busy,         // another process holds its lock
    unavailable,  // I/O error, full disk, no folder, no access: the file is left as it is
  };

  // Creates the parent folders and the file when missing.
  explicit Prefs(const std::filesystem::path& file);
  // A store in memory only: a session that cannot save.
  static std::unique_ptr<Prefs> inMemory();
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  int getInt(const std::string& key, int fallback = 0) const;
  std::string getString(const std::string& key, const std::string& fallback = "") const;
  bool hasKey(const std::string& key) const;

  void setInt(const std::string& key, int value);
  void setString(const std::string& key, const std::string& value);
  void deleteKey(const std::string& key);
  void deleteAll();

  // Every key with its value, in key order (bytewise, which is code point order).
  std::vector<std::pair<std::string, Value>> all() const;

  // Copies every row that can be read from the store file `from` (opened read-only)
  // into this store; a damaged file gives the rows before the damage. Returns the
  // number of rows copied.
  int copyRowsFrom(const std::filesystem::path& from);

  // All writes made while a Batch is open land in one transaction or not at all;
  // writes outside a Batch are each their own transaction. A Batch opened while
  // another is open joins it; an inner Batch left without commit() dooms the whole
  // batch, so half a save never lands. A Batch must not outlive its Prefs.
  class Batch {
   public:
    explicit Batch(Prefs& prefs);
    ~Batch();  // rolls back when commit() was not called
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // True when the writes landed in the file (for an inner Batch: nothing has doomed
    // the batch so far). False also when they are held back to land later. Writing in
    // the background: true when the whole batch went to the writer.
    // Only the first call commits; later calls return false.
    bool commit();

   private:
    Prefs& prefs_;
    int level_;  // 1 for the outermost batch
    bool finished_ = false;
  };

  bool ok() const { return db_ != nullptr; }
  OpenFailure openFailure() const { return openFailure_; }
  std::string lastError() const;

  // Writes reach a file (not a store in memory, not a store that failed to open).
  bool onDisk() const { return ok() && !inMemory_; }
  // Writes wait for the file: held back, or queued for the writer thread.
  bool pendingWrites() const;
  // Writes reach the file: nothing is held back, or only by a short busy spell.
  bool saving() const;
  // Tries to land the held-back writes; true when nothing is held back any more.
  // Writing in the background it asks the writer to try and does not wait.
  bool retryPending();
  // How long a write waits for another process's lock before it is held back.
  void setBusyWait(int milliseconds);

  // From here on the writes land from a thread of the store's own (see above). Call
  // once, from the thread that uses the store, before any batch is open.
  void writeInBackground();
  bool writesInBackground() const { return writer_.joinable(); }
  // Waits until the writer has tried every write made so far (it lands or is held
  // back); true when nothing is left waiting for the file.
  bool flush();

  // The steps of landing a group of writes, in order; `written` comes once a key.
  enum class WriteStep { begin, begun, written, committing, committed };
  // Tests only: called at each step, on the thread that lands the writes. Set it
  // before the store starts writing in the background.
  static inline std::function<void(WriteStep)> writeStepForTest;

 private:
  // Writes not yet in the file: the store emptied first (clearAll), then each key
  // set (a value) or deleted (none).
  struct Changes {
    bool clearAll = false;
    std::map<std::string, std::optional<Value>> keys;
    bool empty() const { return !clearAll && keys.empty(); }
    void clear() { *this = Changes(); }
    void append(Changes&& later);  // `later` is applied after these
    // A key's state after these changes: unknown (not touched), missing, or a value.
    const std::optional<Value>* find(const std::string& key, bool& touched) const;
  };
  enum Statement : std::size_t {
    kSelect,
    kHas,
    kSetInt,
    kSetText,
    kDelete,
    kDeleteAll,
    kSelectAll,
    kBegin,
    kCommit,
    kRollback,
    kStatementCount
  };

  struct MemoryTag {};
  explicit Prefs(MemoryTag);

  bool open(const std::filesystem::path& file);
  bool openFailed(const std::string& what);
  void close();
  bool prepareStatements();

  // The value a read sees: the open batch's writes, then the held-back ones, then the file.
  std::optional<Value> lookup(const std::string& key) const;
  std::optional<Value> readFile(const std::string& key) const;
  void write(const std::string& key, std::optional<Value> value);
  void writeClearAll();
  void submit(Changes changes);
  void applyToMemory(const Changes& changes);
  bool landNow();
  bool land(const Changes& changes, bool& busy);
  void attemptEnded(Changes&& changes, bool landed, bool busy);
  void writerLoop();
  void stopWriter();
  bool applyChange(const std::string& key, const std::optional<Value>& value);
  bool runControl(Statement which, const char* what);
  bool inTransaction() const;
  int openBatch();
  bool closeBatch(int level, bool committed);

  void recordError(const char* what) const;
  void recordError(const std::string& message) const;

  sqlite3* db_ = nullptr;
  bool inMemory_ = false;
  OpenFailure openFailure_ = OpenFailure::none;
  std::array<sqlite3_stmt*, kStatementCount> statements_{};
  int openBatches_ = 0;
  bool batchDoomed_ = false;
  Changes staged_;  // the open batch's writes
  // Writing in the background: every key as the game last wrote it.
  std::map<std::string, Value> memory_;

  // Shared with the writer thread, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the writer: there is work, or stop
  std::condition_variable idle_;  // flush(): an attempt ended
  Changes pending_;               // not yet in the file: queued, or held back
  bool heldBack_ = false;         // the last attempt failed; pending_ waits for the next
  bool attemptWanted_ = false;
  bool writing_ = false;  // the writer holds changes it took from pending_
  bool stopping_ = false;
  int busyWait_ = -1;  // to set before the next attempt; -1: unchanged
  bool lastFailureBusy_ = false;
  int busyFailures_ = 0;  // attempts in a row refused for the lock
  mutable std::string lastError_;

  std::thread writer_;
};
