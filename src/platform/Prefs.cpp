#include "platform/Prefs.h"

#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

constexpr int kKindInt = 0;
constexpr int kKindText = 1;

// Opening waits this long for another process's lock (a second copy of the game);
// writes during play do not wait at all: a busy file holds them back instead.
constexpr int kOpenBusyWaitMs = 250;
// Refusals for the lock in a row after which the store no longer counts as saving.
constexpr int kBusyPatience = 10;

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
    return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) == SQLITE_OK;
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

// A row is read by what it holds: a row whose kind names the one column it leaves empty
// (written by something else) is read from the other, so a saved text is never taken
// for no text and saved over.
bool holdsText(sqlite3_stmt* statement, int kindColumn, int intColumn, int textColumn, int textKind) {
  const bool hasInt = sqlite3_column_type(statement, intColumn) != SQLITE_NULL;
  const bool hasText = sqlite3_column_type(statement, textColumn) != SQLITE_NULL;
  if (hasText != hasInt) return hasText;
  return sqlite3_column_int(statement, kindColumn) == textKind;
}

}  // namespace

Prefs::Prefs(const std::filesystem::path& file) {
  if (!open(file)) close();
}

Prefs::Prefs(MemoryTag) : inMemory_(true) {
  if (!open(":memory:")) close();
}

std::unique_ptr<Prefs> Prefs::inMemory() { return std::unique_ptr<Prefs>(new Prefs(MemoryTag{})); }

Prefs::~Prefs() {
  stopWriter();
  if (db_ && inTransaction()) runControl(kRollback, "rollback at close");
  close();
}

bool Prefs::openFailed(const std::string& what) {
  const int code = db_ ? (sqlite3_extended_errcode(db_) & 0xff) : SQLITE_CANTOPEN;
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) openFailure_ = OpenFailure::notAStore;
  else if (code == SQLITE_BUSY || code == SQLITE_LOCKED) openFailure_ = OpenFailure::busy;
  else openFailure_ = OpenFailure::unavailable;
  recordError(what);
  return false;
}

bool Prefs::open(const std::filesystem::path& file) {
  if (!inMemory_) {
    std::error_code error;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
      openFailure_ = OpenFailure::unavailable;
      recordError("cannot create the folder of " + file.string() + ": " + error.message());
      return false;
    }
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK)
    return openFailed("cannot open " + file.string());
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kOpenBusyWaitMs);
  // WAL keeps readers and the writer apart and makes a commit one append; FULL makes
  // each commit survive a power loss. A file that refuses WAL still works.
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
    return openFailed("cannot set up " + file.string());
  // A damaged page would otherwise show up later as keys that read as missing.
  std::string verdict;
  const int checked = sqlite3_exec(
      db_, "PRAGMA quick_check(1)",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0] ? values[0] : "";
        return 0;
      },
      &verdict, nullptr);
  if (checked != SQLITE_OK) return openFailed("cannot check " + file.string());
  if (verdict != "ok") {
    openFailure_ = OpenFailure::notAStore;
    recordError(file.string() + " fails its integrity check (" + verdict + ")");
    return false;
  }
  if (!prepareStatements()) return openFailed("cannot prepare a statement");
  sqlite3_busy_timeout(db_, 0);
  return true;
}

bool Prefs::prepareStatements() {
  static_assert(kStatementSql.size() == kStatementCount);
  for (std::size_t i = 0; i < kStatementCount; ++i) {
    if (sqlite3_prepare_v3(db_, kStatementSql[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i], nullptr) != SQLITE_OK)
      return false;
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

// Only the thread that uses the connection records its errors.
void Prefs::recordError(const std::string& message) const {
  std::string text = message;
  if (db_) {
    text += ": ";
    text += sqlite3_errmsg(db_);
  }
  const std::lock_guard lock(mutex_);
  lastError_ = std::move(text);
}

void Prefs::recordError(const char* what) const { recordError(std::string(what)); }

std::string Prefs::lastError() const {
  const std::lock_guard lock(mutex_);
  return lastError_;
}

void Prefs::setBusyWait(int milliseconds) {
  if (writesInBackground()) {
    const std::lock_guard lock(mutex_);
    busyWait_ = milliseconds;  // the writer sets it before its next attempt
  } else if (db_) {
    sqlite3_busy_timeout(db_, milliseconds);
  }
}

// --- changes not yet in the file ------------------------------------------------

void Prefs::Changes::append(Changes&& later) {
  if (later.clearAll) {
    *this = std::move(later);
    return;
  }
  for (auto& [key, value] : later.keys) keys[key] = std::move(value);
}

const std::optional<Prefs::Value>* Prefs::Changes::find(const std::string& key, bool& touched) const {
  static const std::optional<Value> missing;
  const auto it = keys.find(key);
  touched = it != keys.end() || clearAll;
  if (it != keys.end()) return &it->second;
  return clearAll ? &missing : nullptr;
}

// --- reads ---------------------------------------------------------------------

std::optional<Prefs::Value> Prefs::lookup(const std::string& key) const {
  bool touched = false;
  if (openBatches_ > 0)
    if (const auto* value = staged_.find(key, touched); touched) return *value;
  if (writesInBackground()) {
    const auto it = memory_.find(key);
    if (it == memory_.end()) return std::nullopt;
    return it->second;
  }
  {
    const std::lock_guard lock(mutex_);
    if (const auto* value = pending_.find(key, touched); touched) return *value;
  }
  return readFile(key);
}

std::optional<Prefs::Value> Prefs::readFile(const std::string& key) const {
  sqlite3_stmt* statement = statements_[kSelect];
  StatementUse use(statement);
  if (!use.bindText(1, key)) return std::nullopt;
  const int rc = use.step();
  if (rc == SQLITE_ROW) {
    int number = 0;
    if (holdsText(statement, 0, 1, 2, kKindText)) return Value(columnText(statement, 2));
    if (columnInt(statement, 1, number)) return Value(number);
    return Value(std::string());  // an integer out of range: neither kind reads it
  }
  if (rc != SQLITE_DONE) recordError("cannot read " + key);
  return std::nullopt;
}

int Prefs::getInt(const std::string& key, int fallback) const {
  if (!ok()) return fallback;
  const std::optional<Value> value = lookup(key);
  const int* number = value ? std::get_if<int>(&*value) : nullptr;
  return number ? *number : fallback;
}

std::string Prefs::getString(const std::string& key, const std::string& fallback) const {
  if (!ok()) return fallback;
  const std::optional<Value> value = lookup(key);
  const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
  return text ? *text : fallback;
}

bool Prefs::hasKey(const std::string& key) const { return ok() && lookup(key).has_value(); }

std::vector<std::pair<std::string, Prefs::Value>> Prefs::all() const {
  std::vector<std::pair<std::string, Value>> entries;
  if (!ok()) return entries;
  std::map<std::string, Value> merged;
  sqlite3_stmt* statement = statements_[kSelectAll];
  if (writesInBackground()) {
    merged = memory_;
  } else {
    StatementUse use(statement);
    int rc = SQLITE_ROW;
    while ((rc = use.step()) == SQLITE_ROW) {
      int number = 0;
      if (!holdsText(statement, 1, 2, 3, kKindText) && columnInt(statement, 2, number)) {
        merged.emplace(columnText(statement, 0), number);
      } else {
        merged.emplace(columnText(statement, 0), columnText(statement, 3));
      }
    }
    if (rc != SQLITE_DONE) recordError("cannot list the keys");
  }
  auto apply = [&merged](const Changes& changes) {
    if (changes.clearAll) merged.clear();
    for (const auto& [key, value] : changes.keys) {
      if (value) merged[key] = *value;
      else merged.erase(key);
    }
  };
  if (!writesInBackground()) {
    const std::lock_guard lock(mutex_);
    apply(pending_);
  }
  if (openBatches_ > 0) apply(staged_);
  for (auto& [key, value] : merged) entries.emplace_back(key, std::move(value));
  return entries;
}

namespace {

// The file as an SQLite URI that reads it as it stands on disk, without the locks and
// the shared-memory file a normal reader needs (which a full disk or a busy file may
// refuse). Writes in its log that are not yet in the file are not seen.
std::string immutableUri(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (const unsigned char c : std::filesystem::absolute(file).string()) {
    if (std::isalnum(c) || std::strchr("/-_.~", c)) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

int Prefs::copyRowsFrom(const std::filesystem::path& from) {
  if (!ok()) return 0;
  const std::string immutable = immutableUri(from);
  for (const char* name : {from.c_str(), immutable.c_str()}) {
    sqlite3* source = nullptr;
    int copied = -1;
    if (sqlite3_open_v2(name, &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr) ==
        SQLITE_OK) {
      sqlite3_busy_timeout(source, kOpenBusyWaitMs);
      sqlite3_stmt* rows = nullptr;
      // In table order, not through the key index, which may be the damaged part.
      if (sqlite3_prepare_v2(source, "SELECT key, kind, int_value, text_value FROM prefs", -1, &rows, nullptr) ==
          SQLITE_OK) {
        copied = 0;
        Batch batch(*this);
        while (sqlite3_step(rows) == SQLITE_ROW) {
          const std::string key = columnText(rows, 0);
          int number = 0;
          if (sqlite3_column_int(rows, 1) == kKindInt && columnInt(rows, 2, number)) setInt(key, number);
          else setString(key, columnText(rows, 3));
          ++copied;
        }
        batch.commit();
      }
      sqlite3_finalize(rows);
    }
    sqlite3_close(source);
    if (copied > 0) return copied;
  }
  return 0;
}

// --- writes --------------------------------------------------------------------

void Prefs::write(const std::string& key, std::optional<Value> value) {
  if (!ok()) return;
  if (openBatches_ > 0) {
    staged_.keys[key] = std::move(value);
    return;
  }
  Changes one;
  one.keys.emplace(key, std::move(value));
  submit(std::move(one));
}

void Prefs::writeClearAll() {
  if (!ok()) return;
  Changes all;
  all.clearAll = true;
  if (openBatches_ > 0) staged_ = std::move(all);
  else submit(std::move(all));
}

void Prefs::setInt(const std::string& key, int value) { write(key, Value(value)); }
void Prefs::setString(const std::string& key, const std::string& value) { write(key, Value(value)); }
void Prefs::deleteKey(const std::string& key) { write(key, std::nullopt); }
void Prefs::deleteAll() { writeClearAll(); }

// Held-back writes go first, so that the file always sees the writes in their order.
void Prefs::submit(Changes changes) {
  if (writesInBackground()) {
    applyToMemory(changes);
    {
      const std::lock_guard lock(mutex_);
      pending_.append(std::move(changes));
      attemptWanted_ = true;
    }
    wake_.notify_one();
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    pending_.append(std::move(changes));
  }
  landNow();
}

void Prefs::applyToMemory(const Changes& changes) {
  if (changes.clearAll) memory_.clear();
  for (const auto& [key, value] : changes.keys) {
    if (value) memory_[key] = *value;
    else memory_.erase(key);
  }
}

bool Prefs::pendingWrites() const {
  const std::lock_guard lock(mutex_);
  return !pending_.empty() || writing_;
}

bool Prefs::retryPending() {
  if (writesInBackground()) {
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      if (pending_.empty() && !writing_) return true;
      wake = heldBack_ && !attemptWanted_;
      if (wake) attemptWanted_ = true;
    }
    if (wake) wake_.notify_one();
    return false;
  }
  if (!pendingWrites()) return true;
  return landNow();
}

bool Prefs::saving() const {
  if (!onDisk()) return false;
  const std::lock_guard lock(mutex_);
  return !heldBack_ || (lastFailureBusy_ && busyFailures_ < kBusyPatience);
}

bool Prefs::applyChange(const std::string& key, const std::optional<Value>& value) {
  sqlite3_stmt* statement = statements_[!value ? kDelete : std::holds_alternative<int>(*value) ? kSetInt : kSetText];
  StatementUse use(statement);
  bool bound = use.bindText(1, key);
  if (value && bound)
    bound = std::holds_alternative<int>(*value) ? use.bindInt(2, std::get<int>(*value))
                                                : use.bindText(2, std::get<std::string>(*value));
  if (!bound) {
    recordError("cannot bind " + key);
    return false;
  }
  if (use.step() == SQLITE_DONE) return true;
  recordError("cannot write " + key);
  return false;
}

// Lands the held-back writes here and now (not writing in the background).
bool Prefs::landNow() {
  Changes work;
  {
    const std::lock_guard lock(mutex_);
    if (pending_.empty()) return true;
    work = std::move(pending_);
    pending_.clear();
  }
  bool busy = false;
  const bool landed = land(work, busy);
  const std::lock_guard lock(mutex_);
  attemptEnded(std::move(work), landed, busy);
  return landed;
}

// Called with mutex_ held. Changes that did not land go back before any written since.
void Prefs::attemptEnded(Changes&& changes, bool landed, bool busy) {
  if (landed) {
    heldBack_ = false;
    busyFailures_ = 0;
    lastFailureBusy_ = false;
    return;
  }
  changes.append(std::move(pending_));
  pending_ = std::move(changes);
  heldBack_ = true;
  lastFailureBusy_ = busy;
  busyFailures_ = busy ? busyFailures_ + 1 : 0;
}

// Lands the changes in one transaction, or none of them. Runs on the thread that owns
// the connection: the caller's, or the writer's.
bool Prefs::land(const Changes& changes, bool& busy) {
  const auto step = [](WriteStep s) {
    if (writeStepForTest) writeStepForTest(s);
  };
  step(WriteStep::begin);
  bool landed = runControl(kBegin, "cannot begin a write");
  if (landed) step(WriteStep::begun);
  if (landed && changes.clearAll) {
    StatementUse use(statements_[kDeleteAll]);
    landed = use.step() == SQLITE_DONE;
    if (!landed) recordError("cannot delete all keys");
    else step(WriteStep::written);
  }
  for (auto it = changes.keys.begin(); landed && it != changes.keys.end(); ++it) {
    landed = applyChange(it->first, it->second);
    if (landed) step(WriteStep::written);
  }
  if (landed) {
    step(WriteStep::committing);
    landed = runControl(kCommit, "cannot commit a write");
  }
  if (landed) {
    step(WriteStep::committed);
    return true;
  }
  const int code = sqlite3_extended_errcode(db_) & 0xff;
  busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
  // Some failures (a full disk, an I/O error) roll the transaction back behind our back.
  if (inTransaction()) {
    const std::string error = lastError();
    runControl(kRollback, "cannot roll back a write");
    const std::lock_guard lock(mutex_);
    lastError_ = error;
  }
  return false;
}

// --- the writer thread -----------------------------------------------------------

void Prefs::writeInBackground() {
  if (!ok() || writesInBackground() || openBatches_ > 0) return;
  for (auto& [key, value] : all()) memory_.emplace(std::move(key), std::move(value));
  {
    const std::lock_guard lock(mutex_);
    attemptWanted_ = !pending_.empty();
  }
  writer_ = std::thread([this] { writerLoop(); });
}

// Takes what is queued, lands it with the lock released, and says how it went; writes
// made meanwhile wait, merged, for the next attempt.
void Prefs::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return attemptWanted_ || stopping_; });
    if (!attemptWanted_) break;
    attemptWanted_ = false;
    Changes work = std::move(pending_);
    pending_.clear();
    writing_ = true;
    const int busyWait = std::exchange(busyWait_, -1);
    lock.unlock();
    if (busyWait >= 0) sqlite3_busy_timeout(db_, busyWait);
    bool busy = false;
    const bool landed = work.empty() || land(work, busy);
    lock.lock();
    writing_ = false;
    attemptEnded(std::move(work), landed, busy);
    idle_.notify_all();
  }
}

bool Prefs::flush() {
  std::unique_lock lock(mutex_);
  if (writer_.joinable()) idle_.wait(lock, [this] { return !attemptWanted_ && !writing_; });
  return pending_.empty();
}

// What is queued is tried once more; what stays held back is dropped with the store.
void Prefs::stopWriter() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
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
  if (++openBatches_ == 1) {
    staged_.clear();
    batchDoomed_ = false;
  }
  return openBatches_;
}

bool Prefs::closeBatch(int level, bool committed) {
  if (openBatches_ == 0) return false;
  // Closing out of order (an outer batch before an inner one) cannot be honoured.
  if (!committed || level != openBatches_) batchDoomed_ = true;
  --openBatches_;
  if (openBatches_ > 0) return ok() && !batchDoomed_;
  Changes batch = std::move(staged_);
  staged_.clear();
  const bool doomed = batchDoomed_;
  batchDoomed_ = false;
  if (!ok() || doomed) return false;
  if (writesInBackground()) {
    if (!batch.empty()) submit(std::move(batch));
    return true;
  }
  if (batch.empty()) return !pendingWrites() || landNow();
  submit(std::move(batch));
  return !pendingWrites();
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
