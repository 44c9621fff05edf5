#pragma once

// The device's preferences store: typed keys (integer or text) in one SQLite file.
//
// A missing key reads as the fallback (0 or ""), as does a key that holds the other
// kind. Nothing here throws: a store that cannot be opened reads fallbacks and drops
// writes. A write that the file refuses (another process holds the write lock, the
// disk is full, an I/O error) is held back in memory, read back as written, and landed
// with the next write or retryPending(); writes never wait more than the busy wait
// (none by default), so a busy file never stalls a frame. Use from one thread.

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
    // the batch so far). False also when they are held back to land later.
    // Only the first call commits; later calls return false.
    bool commit();

   private:
    Prefs& prefs_;
    int level_;  // 1 for the outermost batch
    bool finished_ = false;
  };

  bool ok() const { return db_ != nullptr; }
  OpenFailure openFailure() const { return openFailure_; }
  const std::string& lastError() const { return lastError_; }

  // Writes reach a file (not a store in memory, not a store that failed to open).
  bool onDisk() const { return ok() && !inMemory_; }
  // Writes are held back, waiting for the file to take them.
  bool pendingWrites() const { return !pending_.empty(); }
  // Writes reach the file: nothing is held back, or only by a short busy spell.
  bool saving() const;
  // Tries to land the held-back writes; true when nothing is held back any more.
  bool retryPending();
  // How long a write waits for another process's lock before it is held back.
  void setBusyWait(int milliseconds);

 private:
  // Writes not yet in the file: the store emptied first (clearAll), then each key
  // set (a value) or deleted (none).
  struct Changes {
    bool clearAll = false;
    std::map<std::string, std::optional<Value>> keys;
    bool empty() const { return !clearAll && keys.empty(); }
    void clear() { *this = Changes(); }
    void mergeInto(Changes& later) const;  // `later` is applied after this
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
  bool land();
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
  Changes staged_;   // the open batch's writes
  Changes pending_;  // landed with the next attempt
  bool lastFailureBusy_ = false;
  int busyFailures_ = 0;  // attempts in a row refused for the lock
  mutable std::string lastError_;
};
