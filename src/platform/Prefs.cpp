#include "platform/Prefs.h"

#include <sqlite3.h>

#include <climits>
#include <system_error>

namespace {

constexpr int kKindInt = 0;
constexpr int kKindText = 1;

// Another process holding the write lock (a second copy of the game) is waited for
// this long before a write gives up.
constexpr int kBusyTimeoutMs = 2000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs("
    "key TEXT PRIMARY KEY, kind INTEGER NOT NULL, int_value INTEGER, text_value TEXT)";

constexpr std::array kStatementSql = {
    "SELECT kind, int_value, text_value FROM prefs WHERE key = ?1",
    "SELECT 1 FROM prefs WHERE key = ?1",
    "INSERT INTO prefs(key, kind, int_value, text_value) VALUES(?1, 0, ?2, NULL) "
    "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, int_value = excluded.int_value, "
    "text_value = excluded.text_value",
    "INSERT INTO prefs(key, kind, int_value, text_value) VALUES(?1, 1, NULL, ?2) "
    "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, int_value = excluded.int_value, "
    "text_value = excluded.text_value",
    "DELETE FROM prefs WHERE key = ?1",
    "DELETE FROM prefs",
    "SELECT key, kind, int_value, text_value FROM prefs ORDER BY key",
    // IMMEDIATE takes the write lock up front, so a batch cannot fail half way for
    // want of it.
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

// Resets a cached statement and drops its bindings when the use ends, so that the
// bound texts (bound without copying) are never referenced afterwards.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  bool bindText(int index, const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) ==
           SQLITE_OK;
  }
  bool bindInt(int index, int value) { return sqlite3_bind_int(statement_, index, value) == SQLITE_OK; }
  int step() { return sqlite3_step(statement_); }

 private:
  sqlite3_stmt* statement_;
};

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const int bytes = sqlite3_column_bytes(statement, column);
  return text ? std::string(text, static_cast<std::size_t>(bytes)) : std::string();
}

// An integer row read back; a value out of int range (the file was edited by
// something else) counts as not an integer.
bool columnInt(sqlite3_stmt* statement, int column, int& value) {
  const sqlite3_int64 wide = sqlite3_column_int64(statement, column);
  if (wide < INT_MIN || wide > INT_MAX) return false;
  value = static_cast<int>(wide);
  return true;
}

}  // namespace

Prefs::Prefs(const std::filesystem::path& file) {
  if (!open(file)) close();
}

Prefs::~Prefs() {
  if (db_ && inTransaction()) runControl(kRollback, "rollback at close");
  close();
}

bool Prefs::open(const std::filesystem::path& file) {
  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    recordError("cannot create the folder of " + file.string() + ": " + error.message());
    return false;
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    recordError("cannot open " + file.string());
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // WAL keeps readers and the writer apart and makes a commit one append; FULL makes
  // each commit survive a power loss. A file that refuses WAL still works.
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    recordError("cannot set up " + file.string());
    return false;
  }
  return prepareStatements();
}

bool Prefs::prepareStatements() {
  static_assert(kStatementSql.size() == kStatementCount);
  for (std::size_t i = 0; i < kStatementCount; ++i) {
    if (sqlite3_prepare_v3(db_, kStatementSql[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i], nullptr) !=
        SQLITE_OK) {
      recordError("cannot prepare a statement");
      return false;
    }
  }
  return true;
}

void Prefs::close() {
  for (auto& statement : statements_) {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  sqlite3_close(db_);
  db_ = nullptr;
}

void Prefs::recordError(const std::string& message) const {
  lastError_ = message;
  if (db_) {
    lastError_ += ": ";
    lastError_ += sqlite3_errmsg(db_);
  }
}

void Prefs::recordError(const char* what) const { recordError(std::string(what)); }

// --- reads ---------------------------------------------------------------------

int Prefs::getInt(const std::string& key, int fallback) const {
  if (!ok()) return fallback;
  sqlite3_stmt* statement = statements_[kSelect];
  StatementUse use(statement);
  if (!use.bindText(1, key)) return fallback;
  const int rc = use.step();
  int value = fallback;
  if (rc == SQLITE_ROW) {
    if (sqlite3_column_int(statement, 0) != kKindInt || !columnInt(statement, 1, value)) value = fallback;
  } else if (rc != SQLITE_DONE) {
    recordError("cannot read " + key);
  }
  return value;
}

std::string Prefs::getString(const std::string& key, const std::string& fallback) const {
  if (!ok()) return fallback;
  sqlite3_stmt* statement = statements_[kSelect];
  StatementUse use(statement);
  if (!use.bindText(1, key)) return fallback;
  const int rc = use.step();
  if (rc == SQLITE_ROW) {
    if (sqlite3_column_int(statement, 0) == kKindText) return columnText(statement, 2);
  } else if (rc != SQLITE_DONE) {
    recordError("cannot read " + key);
  }
  return fallback;
}

bool Prefs::hasKey(const std::string& key) const {
  if (!ok()) return false;
  StatementUse use(statements_[kHas]);
  if (!use.bindText(1, key)) return false;
  const int rc = use.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) recordError("cannot read " + key);
  return rc == SQLITE_ROW;
}

std::vector<std::pair<std::string, Prefs::Value>> Prefs::all() const {
  std::vector<std::pair<std::string, Value>> entries;
  if (!ok()) return entries;
  sqlite3_stmt* statement = statements_[kSelectAll];
  StatementUse use(statement);
  int rc = SQLITE_ROW;
  while ((rc = use.step()) == SQLITE_ROW) {
    int number = 0;
    if (sqlite3_column_int(statement, 1) == kKindInt && columnInt(statement, 2, number)) {
      entries.emplace_back(columnText(statement, 0), number);
    } else {
      entries.emplace_back(columnText(statement, 0), columnText(statement, 3));
    }
  }
  if (rc != SQLITE_DONE) recordError("cannot list the keys");
  return entries;
}

// --- writes --------------------------------------------------------------------

bool Prefs::canWrite() const { return ok() && !batchFailed_; }

void Prefs::failWrite(const std::string& what) {
  recordError(what);
  // Some failures (a full disk, an I/O error) roll the open transaction back
  // behind our back; the rest of the batch must not then land write by write.
  if (openBatches_ > 0) batchFailed_ = true;
}

void Prefs::runWrite(sqlite3_stmt* statement, const char* what) {
  if (sqlite3_step(statement) != SQLITE_DONE) failWrite(what);
}

void Prefs::setInt(const std::string& key, int value) {
  if (!canWrite()) return;
  sqlite3_stmt* statement = statements_[kSetInt];
  StatementUse use(statement);
  if (!use.bindText(1, key) || !use.bindInt(2, value)) return failWrite("cannot bind " + key);
  runWrite(statement, "cannot write an integer");
}

void Prefs::setString(const std::string& key, const std::string& value) {
  if (!canWrite()) return;
  sqlite3_stmt* statement = statements_[kSetText];
  StatementUse use(statement);
  if (!use.bindText(1, key) || !use.bindText(2, value)) return failWrite("cannot bind " + key);
  runWrite(statement, "cannot write a text");
}

void Prefs::deleteKey(const std::string& key) {
  if (!canWrite()) return;
  sqlite3_stmt* statement = statements_[kDelete];
  StatementUse use(statement);
  if (!use.bindText(1, key)) return failWrite("cannot bind " + key);
  runWrite(statement, "cannot delete a key");
}

void Prefs::deleteAll() {
  if (!canWrite()) return;
  sqlite3_stmt* statement = statements_[kDeleteAll];
  StatementUse use(statement);
  runWrite(statement, "cannot delete all keys");
}

// --- transactions ----------------------------------------------------------------

bool Prefs::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool Prefs::runControl(Statement which, const char* what) {
  StatementUse use(statements_[which]);
  if (use.step() == SQLITE_DONE) return true;
  recordError(what);
  return false;
}

int Prefs::openBatch() {
  ++openBatches_;
  if (openBatches_ == 1 && ok()) {
    batchFailed_ = false;
    // Without a transaction the batch's writes would land one by one: drop them.
    if (!runControl(kBegin, "cannot begin a batch")) batchFailed_ = true;
  }
  return openBatches_;
}

bool Prefs::closeBatch(int level, bool committed) {
  if (openBatches_ == 0) return false;
  // Closing out of order (an outer batch before an inner one) cannot be honoured.
  if (!committed || level != openBatches_) batchFailed_ = true;
  --openBatches_;
  if (openBatches_ > 0) return ok() && !batchFailed_;
  if (!ok()) return false;
  bool landed = false;
  if (!batchFailed_) landed = runControl(kCommit, "cannot commit a batch");
  if (!landed && inTransaction()) runControl(kRollback, "cannot roll back a batch");
  batchFailed_ = false;
  return landed;
}

Prefs::Batch::Batch(Prefs& prefs) : prefs_(prefs), level_(prefs_.openBatch()) {}

Prefs::Batch::~Batch() {
  if (!finished_) prefs_.closeBatch(level_, false);
}

bool Prefs::Batch::commit() {
  if (finished_) return false;
  finished_ = true;
  return prefs_.closeBatch(level_, true);
}
