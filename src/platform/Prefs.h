#pragma once

// The device's preferences store: typed keys (integer or text) in one SQLite file.
//
// A missing key reads as the fallback (0 or ""), as does a key that holds the other
// kind. Nothing here throws: a store that cannot be opened reads fallbacks and drops
// writes, and a failed write is remembered in lastError(). Use from one thread.

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class Prefs {
 public:
  using Value = std::variant<int, std::string>;

  // Creates the parent folders and the file when missing.
  explicit Prefs(const std::filesystem::path& file);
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

  // All writes made while a Batch is open land in one transaction or not at all;
  // writes outside a Batch are each their own transaction. A Batch opened while
  // another is open joins it; an inner Batch left without commit() dooms the whole
  // transaction, so half a save never lands. After a failed write inside a Batch the
  // remaining writes of that Batch are dropped and commit() returns false.
  // A Batch must not outlive its Prefs.
  class Batch {
   public:
    explicit Batch(Prefs& prefs);
    ~Batch();  // rolls back when commit() was not called
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // True when the writes landed (for an inner Batch: nothing has failed so far).
    // Only the first call commits; later calls return false.
    bool commit();

   private:
    Prefs& prefs_;
    int level_;  // 1 for the outermost batch
    bool finished_ = false;
  };

  bool ok() const { return db_ != nullptr; }
  const std::string& lastError() const { return lastError_; }

 private:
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

  bool open(const std::filesystem::path& file);
  void close();
  bool prepareStatements();

  bool canWrite() const;
  void failWrite(const std::string& what);
  void runWrite(sqlite3_stmt* statement, const char* what);
  bool runControl(Statement which, const char* what);
  bool inTransaction() const;
  int openBatch();
  bool closeBatch(int level, bool committed);

  void recordError(const char* what) const;
  void recordError(const std::string& message) const;

  sqlite3* db_ = nullptr;
  std::array<sqlite3_stmt*, kStatementCount> statements_{};
  int openBatches_ = 0;
  bool batchFailed_ = false;
  mutable std::string lastError_;
};
