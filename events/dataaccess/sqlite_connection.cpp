/*
 * Implements the connection on SQLite. openFile opens an existing database file in WAL mode with a
 * busy time-out, and openMemory makes a private in-memory database. The handle is shared through a
 * shared_ptr by the connection and its result sets, so it stays open until the last of them lets
 * go. execute first tries a cached prepared statement built from the statement's shape, with its
 * literals bound as values, and otherwise falls back to prepareOne, which accepts exactly one
 * statement; query and prepareRow always go through prepareOne. noteFailure records in
 * transactionLost_ when SQLite has ended a transaction by itself, and from then on every call
 * fails until commit() or rollback() clears it.
 */
#include "events/dataaccess/sqlite_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "common/errno_status.h"
#include "common/unique_fd.h"
#include "events/dataaccess/date_literal.h"
#include "events/dataaccess/result_column.h"
#include "events/dataaccess/sqlite_status.h"
#include "events/dataaccess/statement_shape.h"

namespace ixan {
namespace {

// SQLite's text; for failures of the file system also the system's reason ("disk I/O
// error (File too large)").
std::string errorText(sqlite3* db) {
    // Both a null handle and a null message are reported as out of memory.
    const char* text = db ? sqlite3_errmsg(db) : nullptr;
    if (!text) {
        return "out of memory";
    }
    std::string message(text);
    const int code = sqlite3_errcode(db);
    const int systemError = sqlite3_system_errno(db);
    // The system's errno is added only for I/O, full-disk and cannot-open errors, the ones that
    // come from the file system; a zero errno adds nothing.
    if ((code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN) &&
        systemError != 0) {
        message += " (";
        message += std::strerror(systemError);
        message += ")";
    }
    return message;
}

// The -wal and -shm files get the database file's owner, group and mode. SQLite creates
// them with the mode the database file has at that moment, so a file that was read-only
// for a while would otherwise leave a read-only -shm behind and fail every later write.
void alignCompanionFiles(const std::string& path, const struct stat& database) {
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = path + suffix;
        struct stat st {};
        // lstat does not follow links, so a symlink, a missing file or anything that is not a
        // regular file is skipped.
        if (::lstat(companion.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        // Owner and group are both changed only when either differs. If that fails, the second
        // chown passes -1 for the owner and so changes the group alone.
        if ((st.st_uid != database.st_uid || st.st_gid != database.st_gid) &&
            ::chown(companion.c_str(), database.st_uid, database.st_gid) != 0) {
            // Only root may give a file away; the group is tried on its own.
            [[maybe_unused]] const int rc = ::chown(companion.c_str(), -1, database.st_gid);
        }
        // The mask 07777 compares only the permission bits, including setuid, setgid and sticky,
        // and ignores the file type bits.
        if ((st.st_mode & 07777) != (database.st_mode & 07777)) {
            [[maybe_unused]] const int rc = ::chmod(companion.c_str(), database.st_mode & 07777);
        }
    }
}

// Statements reach no other file than this database (no ATTACH) and cannot corrupt it
// through the schema tables.
void restrictHandle(sqlite3* db) {
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

std::shared_ptr<sqlite3> shareHandle(sqlite3* db) {
    restrictHandle(db);
    // SqliteHandleCloser runs once the last shared owner drops the handle, whether that owner is
    // the connection or a result set.
    return std::shared_ptr<sqlite3>(db, SqliteHandleCloser{});
}

class SqliteResultSet final : public ResultSet {
  public:
    // Keeps the database alive while it lives; the statement is finalized first.
    SqliteResultSet(std::shared_ptr<sqlite3> db, SqliteStatement stmt)
        : db_(std::move(db)), stmt_(std::move(stmt)) {
        // Column names are copied once, while the statement is fresh; an absent name becomes the
        // empty string.
        const int count = sqlite3_column_count(stmt_.get());
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(stmt_.get(), i);
            names_.emplace_back(name ? name : "");
        }
    }

    // The first SQLITE_DONE or error sets atEnd_, and any later call is refused instead of
    // stepping the statement again.
    Status next() override {
        if (atEnd_) {
            return Status::error(ErrorKind::Invalid, "the result set is at its end");
        }
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW) {
            return Status::success();
        }
        atEnd_ = true;
        if (rc == SQLITE_DONE) {
            return Status::success();
        }
        return sqliteStatus(rc, errorText(db_.get()));
    }

    bool atEnd() const override { return atEnd_; }

    // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count is that of
    // the text form. A null pointer means either a NULL value, read as an empty string, or a
    // failed allocation, which the handle's error code tells apart.
    Status getText(std::string_view column, std::string& value) const override {
        std::size_t i = 0;
        if (Status found = findResultColumn(names_, column, atEnd_, i); !found.ok()) {
            return found;
        }
        const int index = static_cast<int>(i);
        const unsigned char* text = sqlite3_column_text(stmt_.get(), index);
        if (!text) {
            if (sqlite3_errcode(db_.get()) == SQLITE_NOMEM) {
                return Status::error(ErrorKind::NoSpace,
                                     "out of memory reading column " + std::string(column));
            }
            value.clear();
            return Status::success();
        }
        const int bytes = sqlite3_column_bytes(stmt_.get(), index);
        value.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
        return Status::success();
    }

    const std::vector<std::string>& columnNames() const override { return names_; }

  private:
    std::shared_ptr<sqlite3> db_;
    SqliteStatement stmt_;
    std::vector<std::string> names_;
    bool atEnd_ = false;
};

}  // namespace

// The file is opened without SQLITE_OPEN_CREATE, so it must already exist; a missing file is
// reported as NotFound before SQLite is asked to open it.
OpenResult SqliteConnection::openFile(const std::string& path, const DbTimeouts& timeouts) {
    if (path.empty()) {
        return {Status::error(ErrorKind::Invalid, "no database file named (Dbq= is empty)"),
                nullptr};
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            return {Status::error(ErrorKind::NotFound, "database file does not exist: " + path),
                    nullptr};
        }
        return {errnoStatus(err, "cannot access database file " + path), nullptr};
    }
    if (!S_ISREG(st.st_mode)) {
        return {Status::error(ErrorKind::InvalidData, "not a database file: " + path), nullptr};
    }
    // This runs before the open, so SQLite finds companion files that already carry the right
    // owner and mode.
    alignCompanionFiles(path, st);

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // The handle is owned even when the open fails, because sqlite3_open_v2 can hand back a handle
    // on failure that still has to be closed.
    SqliteHandle owner(raw);
    if (rc != SQLITE_OK) {
        return {sqliteStatus(rc, errorText(raw)).prefixed("cannot open database file " + path),
                nullptr};
    }
    // Example: querySeconds 30 gives a busy wait of 30000 ms; zero or a negative value gives 0,
    // which does not wait on a lock at all.
    const int busy = timeouts.querySeconds > 0 ? timeouts.querySeconds * 1000 : 0;
    sqlite3_busy_timeout(raw, busy);

    // shareHandle also restricts the handle, so both openFile and openMemory get the same limits.
    std::unique_ptr<SqliteConnection> conn(new SqliteConnection(shareHandle(owner.release())));
    conn->busyMilliseconds_ = busy;
    conn->path_ = path;
    // Reading the mode also proves that the file is a database.
    QueryResult mode = conn->query("PRAGMA journal_mode=WAL");
    if (!mode.status.ok()) {
        return {mode.status.prefixed("cannot open database file " + path), nullptr};
    }
    mode.rows.reset();
    // A commit does not wait for the disk: the store syncs the log once for all the
    // exports of a round (sync()) before it lets their spool files go.
    conn->execute("PRAGMA synchronous=NORMAL");
    // SQLITE_FCNTL_PERSIST_WAL set to 1 keeps the -wal file in place after the last connection
    // closes, rather than deleting it.
    int persist = 1;
    sqlite3_file_control(conn->handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    return {Status::success(), std::move(conn)};
}

// Returns null on any failure, with no message; the caller supplies its own.
std::unique_ptr<SqliteConnection> SqliteConnection::openMemory() {
    sqlite3* raw = nullptr;
    // The spreadsheet's private database belongs to one thread: no locking per call.
    const int rc =
        sqlite3_open_v2(":memory:", &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteHandle owner(raw);
    if (rc != SQLITE_OK) {
        return nullptr;
    }
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(shareHandle(owner.release())));
}

SqliteConnection::SqliteConnection(std::shared_ptr<sqlite3> db) : db_(std::move(db)) {}

SqliteConnection::~SqliteConnection() {
    close();
}

// Runs before every statement. A lost transaction blocks further work until commit() or rollback()
// acknowledges it.
Status SqliteConnection::checkUsable() const {
    if (!db_) {
        return Status::error(ErrorKind::Invalid, "the connection is closed");
    }
    if (transactionLost_) {
        return Status::error(
            ErrorKind::Other,
            "the transaction was rolled back after an earlier error: " + *transactionLost_);
    }
    return Status::success();
}

// If autocommit is back on while a transaction is believed open, SQLite has already rolled it
// back, and the message records why.
void SqliteConnection::noteFailure(const std::string& message) {
    if (inTransaction_ && sqlite3_get_autocommit(db_.get()) != 0) {
        transactionLost_ = message;
    }
}

// The Access date literals in the statement are rewritten to SQLite text before it is compiled. On
// failure, stmt may be left empty.
Status SqliteConnection::prepareOne(std::string_view sql, SqliteStatement& stmt) {
    // SQLite would end the text at the NUL and run what stands before it.
    if (sql.find('\0') != std::string_view::npos) {
        return Status::error(ErrorKind::Invalid, "the statement holds a NUL byte");
    }
    const std::string text = rewriteAccessDateLiterals(sql, DateLiteralStyle::SqliteText);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc =
        sqlite3_prepare_v2(db_.get(), text.c_str(), static_cast<int>(text.size()), &raw, &tail);
    stmt.reset(raw);
    if (rc != SQLITE_OK) {
        // A statement that does not compile says nothing about its values.
        Status failed = sqliteStatus(rc, errorText(db_.get()));
        // Example: a compile-time constraint or data error such as a malformed literal becomes
        // Invalid, because no row's values were involved.
        if (failed.is(ErrorKind::Constraint) || failed.is(ErrorKind::InvalidData)) {
            return Status::error(ErrorKind::Invalid, failed.message());
        }
        return failed;
    }
    // SQLITE_OK with no statement means the text held only blanks or comments.
    if (!stmt) {
        return Status::error(ErrorKind::Invalid, "empty statement");
    }
    // Whatever follows the first statement must be blanks, semicolons or comments.
    const char* end = text.c_str() + text.size();
    // The rest of the text is compiled as a check only. "SELECT 1; SELECT 2" yields a second
    // statement and is refused, and so is a tail that fails to compile.
    if (tail && tail < end) {
        sqlite3_stmt* rest = nullptr;
        rc = sqlite3_prepare_v2(db_.get(), tail, static_cast<int>(end - tail), &rest, nullptr);
        SqliteStatement restOwner(rest);
        if (rc != SQLITE_OK || rest) {
            stmt.reset();
            return Status::error(ErrorKind::Invalid, "only one statement at a time can be run");
        }
    }
    return Status::success();
}

// Returns null whenever the shape cannot be used, and the caller then takes the plain path.
// Entries are keyed by the shape's text and prepared as persistent statements, since they are
// meant to be reused.
sqlite3_stmt* SqliteConnection::cachedStatement(const StatementShape& shape) {
    if (auto found = cache_.find(shape.text); found != cache_.end()) {
        return found->second.get();
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_.get(), shape.text.c_str(), static_cast<int>(shape.text.size()),
                           SQLITE_PREPARE_PERSISTENT, &raw, &tail) != SQLITE_OK) {
        return nullptr;  // the plain path reports the error in the statement's own words
    }
    SqliteStatement stmt(raw);
    // A parameter count that differs from the number of extracted values means the shape does not
    // match the statement, so it is not used.
    if (!stmt || sqlite3_bind_parameter_count(raw) != static_cast<int>(shape.values.size())) {
        return nullptr;
    }
    const char* end = shape.text.c_str() + shape.text.size();
    // Only blanks and semicolons may follow the statement here; a trailing comment sends the
    // statement down the plain path instead.
    for (; tail && tail < end; ++tail) {
        if (*tail != ' ' && *tail != ';' && *tail != '\n' && *tail != '\r' && *tail != '\t') {
            return nullptr;
        }
    }
    // When the cache reaches kStatementCacheSize entries it is emptied completely rather than
    // trimmed.
    if (cache_.size() >= kStatementCacheSize) {
        cache_.clear();
    }
    return cache_.emplace(shape.text, std::move(stmt)).first->second.get();
}

// SQLITE_STATIC means SQLite reads the values in place, so they must outlive the steps;
// sqlite3_clear_bindings runs before the function returns.
StatementResult SqliteConnection::runCached(sqlite3_stmt* stmt, const StatementShape& shape) {
    for (std::size_t i = 0; i < shape.values.size(); ++i) {
        const std::string& v = shape.values[i];
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), v.data(), static_cast<int>(v.size()),
                          SQLITE_STATIC);
    }
    int rc = SQLITE_ROW;
    // Stepping continues until the statement stops returning rows, so any rows it returns are
    // stepped past and discarded.
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt);
    }
    // The error text is read before sqlite3_reset, which can change what the handle reports.
    std::string message = rc == SQLITE_DONE ? std::string() : errorText(db_.get());
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE) {
        noteFailure(message);
        return sqliteStatus(rc, std::move(message));
    }
    return Status::success();
}

// A statement holding a NUL byte skips the cache and is then refused by prepareOne.
StatementResult SqliteConnection::execute(std::string_view sql) {
    if (Status usable = checkUsable(); !usable.ok()) {
        return usable;
    }
    // A literal is exactly the text value it binds, so a shape with its values bound does
    // what the statement does, without compiling every statement anew.
    if (sql.find('\0') == std::string_view::npos) {
        StatementShape shape;
        // When shapeStatement fails to shape the rewritten text, the plain path runs instead.
        if (shapeStatement(rewriteAccessDateLiterals(sql, DateLiteralStyle::SqliteText), shape)) {
            if (sqlite3_stmt* cached = cachedStatement(shape)) {
                return runCached(cached, shape);
            }
        }
    }
    SqliteStatement stmt;
    if (Status prepared = prepareOne(sql, stmt); !prepared.ok()) {
        return prepared;
    }
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt.get());
    }
    if (rc != SQLITE_DONE) {
        std::string message = errorText(db_.get());
        noteFailure(message);
        return sqliteStatus(rc, std::move(message));
    }
    return Status::success();
}

QueryResult SqliteConnection::query(std::string_view sql) {
    if (Status usable = checkUsable(); !usable.ok()) {
        return {std::move(usable), nullptr};
    }
    SqliteStatement stmt;
    if (Status prepared = prepareOne(sql, stmt); !prepared.ok()) {
        return {std::move(prepared), nullptr};
    }
    // The result set keeps its own copy of db_. next() places it on the first row, so a query that
    // yields no rows returns a set that is already at its end.
    auto rows = std::make_unique<SqliteResultSet>(db_, std::move(stmt));
    if (Status first = rows->next(); !first.ok()) {
        noteFailure(first.message());
        return {std::move(first), nullptr};
    }
    return {Status::success(), std::move(rows)};
}

// BEGIN IMMEDIATE takes the write lock at once, so a conflict with another writer surfaces here
// and not at the first write.
Status SqliteConnection::beginTransaction() {
    if (!db_) {
        return Status::error(ErrorKind::Invalid, "the connection is closed");
    }
    if (inTransaction_) {
        return Status::error(ErrorKind::Invalid, "a transaction is already open");
    }
    Status begun = execute("BEGIN IMMEDIATE");
    if (begun.ok()) {
        inTransaction_ = true;
    }
    return begun;
}

// If SQLite has already rolled back, no COMMIT is sent; the reason is reported once and the state
// is cleared.
Status SqliteConnection::commit() {
    if (!db_) {
        return Status::error(ErrorKind::Invalid, "the connection is closed");
    }
    if (!inTransaction_) {
        return Status::error(ErrorKind::Invalid, "no transaction is open");
    }
    if (transactionLost_) {
        Status lost = Status::error(ErrorKind::Other,
                                    "the transaction was rolled back: " + *transactionLost_);
        transactionLost_.reset();
        inTransaction_ = false;
        return lost;
    }
    Status committed = execute("COMMIT");
    // A failed COMMIT (a lock held too long) may leave the transaction open for rollback().
    if (committed.ok() || sqlite3_get_autocommit(db_.get()) != 0) {
        inTransaction_ = false;
    }
    return committed;
}

// This clears a lost transaction even when none is open. If SQLite has already ended the
// transaction, no ROLLBACK is sent.
Status SqliteConnection::rollback() {
    if (!db_) {
        return Status::error(ErrorKind::Invalid, "the connection is closed");
    }
    transactionLost_.reset();
    if (!inTransaction_) {
        return Status::success();
    }
    inTransaction_ = false;
    if (sqlite3_get_autocommit(db_.get()) != 0) {
        return Status::success();
    }
    return execute("ROLLBACK");
}

// The object reaches the connection's handle and transaction state through owner_, a reference, so
// the connection must outlive it.
class SqliteConnection::Prepared final : public PreparedRow {
  public:
    Prepared(SqliteConnection& owner, SqliteStatement stmt)
        : owner_(owner), stmt_(std::move(stmt)) {}

    // Values are bound to parameters 1 through count in place, with SQLITE_STATIC, and stay bound
    // only for this call. Failures are recorded on the owner as they are in execute.
    StatementResult run(const std::string* values, std::size_t count) override {
        if (Status usable = owner_.checkUsable(); !usable.ok()) {
            return usable;
        }
        for (std::size_t i = 0; i < count; ++i) {
            sqlite3_bind_text(stmt_.get(), static_cast<int>(i + 1), values[i].data(),
                              static_cast<int>(values[i].size()), SQLITE_STATIC);
        }
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) {
            rc = sqlite3_step(stmt_.get());
        }
        std::string message = rc == SQLITE_DONE ? std::string() : errorText(owner_.db_.get());
        sqlite3_reset(stmt_.get());
        sqlite3_clear_bindings(stmt_.get());
        if (rc != SQLITE_DONE) {
            owner_.noteFailure(message);
            return sqliteStatus(rc, std::move(message));
        }
        return Status::success();
    }

  private:
    SqliteConnection& owner_;
    SqliteStatement stmt_;
};

// Example: "INSERT INTO t VALUES (?, ?)" with parameters 3 is refused with the message "the
// statement has 2 parameters, not 3".
PrepareResult SqliteConnection::prepareRow(std::string_view sql, std::size_t parameters) {
    if (Status usable = checkUsable(); !usable.ok()) {
        return {std::move(usable), nullptr};
    }
    SqliteStatement stmt;
    if (Status prepared = prepareOne(sql, stmt); !prepared.ok()) {
        return {std::move(prepared), nullptr};
    }
    if (sqlite3_bind_parameter_count(stmt.get()) != static_cast<int>(parameters)) {
        return {Status::error(ErrorKind::Invalid,
                              "the statement has " +
                                  std::to_string(sqlite3_bind_parameter_count(stmt.get())) +
                                  " parameters, not " + std::to_string(parameters)),
                nullptr};
    }
    return {Status::success(), std::make_unique<Prepared>(*this, std::move(stmt))};
}

// Only a file connection has a path; an in-memory connection is reported as closed. Syncing the
// -wal file makes durable the commits that synchronous=NORMAL left unsynced.
Status SqliteConnection::sync() {
    if (!db_ || path_.empty()) {
        return Status::error(ErrorKind::Invalid, "the connection is closed");
    }
    const std::string wal = path_ + "-wal";
    const UniqueFd fd(::open(wal.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
        // No log: every commit went into the file, which SQLite synced itself.
        return errno == ENOENT ? Status::success() : errnoStatus(errno, "cannot open " + wal);
    }
    if (::fsync(fd.get()) != 0) {
        return errnoStatus(errno, "cannot sync " + wal);
    }
    return Status::success();
}

// Skipped while a transaction is open. TRUNCATE also empties the log file. The busy time-out is
// set to zero for this call only and then restored.
void SqliteConnection::checkpoint() {
    if (!db_ || inTransaction_) {
        return;
    }
    // A reader of the export tool may hold the log; then it waits for the next time
    // instead of holding up the collector.
    sqlite3_busy_timeout(db_.get(), 0);
    sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db_.get(), busyMilliseconds_);
}

// An open transaction is rolled back first. Clearing the cache finalizes its statements before
// this connection drops its share of the handle.
DbCloseResult SqliteConnection::close() {
    if (!db_) {
        return {};
    }
    if (inTransaction_) {
        static_cast<void>(rollback());
    }
    cache_.clear();
    // The handle closes once no result set holds it any more.
    db_.reset();
    return {};
}

}  // namespace ixan
