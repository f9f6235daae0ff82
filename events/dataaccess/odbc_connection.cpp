/*
 * Implements Connection and ResultSet over the ODBC C API. openOdbcConnection allocates the
 * environment and connection handles into a shared OdbcLink, connects without prompting, and
 * records the driver and product names. OdbcConnection runs every statement through run(), which
 * allocates a statement handle, sets the query time-out, rewrites date literals into ODBC escapes
 * and executes the statement. query() hands that handle to an OdbcResultSet holding its own share
 * of the OdbcLink, so the environment and connection stay allocated while any result set lives. In
 * a transaction, autocommit is off and, where the data source accepts savepoints, each execute()
 * runs inside a savepoint so that a refused statement is undone alone.
 */
#include "events/dataaccess/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "events/dataaccess/date_literal.h"
#include "events/dataaccess/odbc_status.h"
#include "events/dataaccess/result_column.h"

namespace ixan {
namespace {

// Owns one ODBC handle of the given type.
class OdbcHandle {
  public:
    OdbcHandle() = default;
    OdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;
    // Moving leaves the source with a null handle, so only the new owner frees it. With copying
    // deleted, no handle is freed twice.
    OdbcHandle(OdbcHandle&& other) noexcept
        : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
    // The handle already held is freed before the other's is taken. A self-move does nothing.
    OdbcHandle& operator=(OdbcHandle&& other) noexcept {
        if (this != &other) {
            reset();
            type_ = other.type_;
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~OdbcHandle() { reset(); }

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    // Frees with the type given at construction. A null handle, as in a default-constructed or
    // moved-from object, frees nothing, and a second reset does nothing.
    void reset() {
        if (handle_ != nullptr) {
            SQLFreeHandle(type_, handle_);
            handle_ = nullptr;
        }
    }

  private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = nullptr;
};

// firstState and firstNative go to odbcStatus to classify the failure; text is the readable
// message.
struct Diagnostics {
    std::string text;        // every record, "[SQLSTATE] message" joined by blanks
    std::string firstState;  // the SQLSTATE of the first record
    SQLINTEGER firstNative = 0;
};

// The diagnostic records of a handle.
Diagnostics diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    Diagnostics out;
    // Records are numbered from 1 and read until SQLGetDiagRec no longer succeeds, which is
    // SQL_NO_DATA after the last record.
    for (SQLSMALLINT record = 1;; ++record) {
        // Five SQLSTATE characters and the terminator.
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLCHAR> text(1024);
        SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, text.data(),
                                     static_cast<SQLSMALLINT>(text.size()), &length);
        // A message longer than the buffer comes back cut, with SQL_SUCCESS_WITH_INFO and its full
        // length. The record is then read again into length + 1 bytes, so a 1500-byte message
        // grows the buffer to 1501.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRec(type, handle, record, state, &native, text.data(),
                               static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        // One line: drivers break long texts into lines, the activity log takes one.
        std::string message;
        // Line breaks and tabs become one blank, and runs of them collapse: "a\r\nb" gives "a b".
        for (const char* c = reinterpret_cast<const char*>(text.data()); *c; ++c) {
            if (*c == '\n' || *c == '\r' || *c == '\t') {
                if (!message.empty() && message.back() != ' ') {
                    message += ' ';
                }
            } else {
                message += *c;
            }
        }
        // Drops trailing blanks, including one left by a final line break.
        while (!message.empty() && message.back() == ' ') {
            message.pop_back();
        }
        // Only the first record is used to classify the failure.
        if (record == 1) {
            out.firstState = reinterpret_cast<const char*>(state);
            out.firstNative = native;
        }
        if (!out.text.empty()) {
            out.text += ' ';
        }
        // Example: state 23000 with the message "duplicate" adds "[23000] duplicate".
        out.text += '[';
        out.text += reinterpret_cast<const char*>(state);
        out.text += "] ";
        out.text += message;
    }
    return out;
}

// A handle with no records gives ErrorKind::Other naming the call. Otherwise the first SQLSTATE,
// the native code, the joined text and whether this is the SQLite driver all go to odbcStatus.
Status failureOf(const OdbcHandle& handle, const char* what, bool sqliteDriver = false) {
    Diagnostics d = diagnostics(handle.type(), handle.get());
    if (d.text.empty()) {
        return Status::error(ErrorKind::Other,
                             std::string(what) + " failed without a diagnostic record");
    }
    return odbcStatus(d.firstState, d.firstNative, sqliteDriver, std::move(d.text));
}

// Environment and connection; the result sets share it so that it outlives them.
struct OdbcLink {
    // Members are destroyed in reverse order, so dbc is freed before env. The destructor body
    // disconnects before either is freed.
    OdbcHandle env;
    OdbcHandle dbc;
    // Set only after SQLDriverConnect succeeds, and cleared by close(). The destructor therefore
    // disconnects only a live connection, and only once.
    bool connected = false;
    // Set from the driver name; run() passes it to failureOf for failed statements.
    bool sqliteDriver = false;  // the SQLite ODBC driver (sqliteodbc)
    std::string product;        // SQL_DBMS_NAME

    OdbcLink() = default;
    OdbcLink(const OdbcLink&) = delete;
    OdbcLink& operator=(const OdbcLink&) = delete;
    ~OdbcLink() {
        if (connected) {
            SQLDisconnect(dbc.get());
        }
    }
};

// Holds an executed statement handle and a share of the OdbcLink. Each next() fetches a row and
// reads all its columns into values_, and getText returns them by name.
class OdbcResultSet final : public ResultSet {
  public:
    OdbcResultSet(std::shared_ptr<OdbcLink> link, OdbcHandle stmt)
        : link_(std::move(link)), stmt_(std::move(stmt)) {}

    // Reads the column names and moves to the first row.
    Status start() {
        // A statement with no result columns leaves the set at its end, with success.
        SQLSMALLINT count = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(stmt_.get(), &count))) {
            atEnd_ = true;
            return failureOf(stmt_, "SQLNumResultCols");
        }
        for (SQLSMALLINT col = 1; col <= count; ++col) {
            std::vector<SQLCHAR> name(256);
            SQLSMALLINT length = 0;
            SQLSMALLINT dataType = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            SQLRETURN rc =
                SQLDescribeCol(stmt_.get(), col, name.data(), static_cast<SQLSMALLINT>(name.size()),
                               &length, &dataType, &size, &digits, &nullable);
            // A name that does not fit comes back cut, with length giving its full size, so the
            // column is described again into length + 1 bytes.
            if (SQL_SUCCEEDED(rc) && length >= static_cast<SQLSMALLINT>(name.size())) {
                name.resize(static_cast<std::size_t>(length) + 1);
                rc = SQLDescribeCol(stmt_.get(), col, name.data(),
                                    static_cast<SQLSMALLINT>(name.size()), &length, &dataType,
                                    &size, &digits, &nullable);
            }
            if (!SQL_SUCCEEDED(rc)) {
                atEnd_ = true;
                return failureOf(stmt_, "SQLDescribeCol");
            }
            names_.emplace_back(reinterpret_cast<const char*>(name.data()));
        }
        // Sized once to the column count; each next() overwrites every slot.
        values_.resize(names_.size());
        if (names_.empty()) {
            atEnd_ = true;
            return Status::success();
        }
        // Fetches row one, so a successful query is positioned on it. An empty result ends at its
        // end with success.
        return next();
    }

    bool atEnd() const override { return atEnd_; }

    // A call at the end fails with Invalid instead of fetching again.
    Status next() override {
        if (atEnd_) {
            return Status::error(ErrorKind::Invalid, "the result set is at its end");
        }
        // SQL_NO_DATA after the last row ends the set with success. Any other failure also ends
        // the set and returns the driver's diagnostics.
        const SQLRETURN rc = SQLFetch(stmt_.get());
        if (rc == SQL_NO_DATA) {
            atEnd_ = true;
            return Status::success();
        }
        if (!SQL_SUCCEEDED(rc)) {
            atEnd_ = true;
            return failureOf(stmt_, "SQLFetch");
        }
        // Drivers need not allow SQLGetData out of column order: the whole row is read here.
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // ODBC numbers columns from 1. A failed read ends the set, and columns already read in
            // this row keep their new values.
            if (Status read = readColumn(static_cast<SQLUSMALLINT>(i + 1), values_[i]);
                !read.ok()) {
                atEnd_ = true;
                return read;
            }
        }
        return Status::success();
    }

    // findResultColumn does the lookup by name and the check for the end, and sets i on success.
    // values_[i] is the text read by the last next().
    Status getText(std::string_view column, std::string& value) const override {
        std::size_t i = 0;
        if (Status found = findResultColumn(names_, column, atEnd_, i); !found.ok()) {
            return found;
        }
        value = values_[i];
        return Status::success();
    }

    const std::vector<std::string>& columnNames() const override { return names_; }

  private:
    // The value as text in as many pieces as it takes; NULL gives the empty text.
    Status readColumn(SQLUSMALLINT column, std::string& value) {
        value.clear();
        // Each SQLGetData call into this buffer returns at most 4095 bytes plus a terminator.
        char buffer[4096];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc =
                SQLGetData(stmt_.get(), column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
            // An earlier call already returned the last piece, so value is complete.
            if (rc == SQL_NO_DATA) {
                return Status::success();
            }
            if (!SQL_SUCCEEDED(rc)) {
                return failureOf(stmt_, "SQLGetData");
            }
            // NULL gives the empty text, the same as an empty string.
            if (indicator == SQL_NULL_DATA) {
                value.clear();
                return Status::success();
            }
            // indicator counts the bytes left at this call. Below the buffer size, the piece fits
            // with its terminator and is the last. Example: 5000 bytes give a 4095-byte piece,
            // then indicator 905 on the next call; SQL_NO_TOTAL counts as a cut piece.
            const bool whole = indicator != SQL_NO_TOTAL && indicator >= 0 &&
                               static_cast<std::size_t>(indicator) < sizeof buffer;
            if (whole) {
                value.append(buffer, static_cast<std::size_t>(indicator));
                return Status::success();
            }
            // Truncated: the buffer holds sizeof buffer - 1 bytes and its terminator.
            value.append(buffer, sizeof buffer - 1);
            // Only SQL_SUCCESS_WITH_INFO, meaning data was cut, calls for another piece.
            if (rc == SQL_SUCCESS) {
                return Status::success();
            }
        }
    }

    std::shared_ptr<OdbcLink> link_;  // declared first: released after the statement
    OdbcHandle stmt_;
    std::vector<std::string> names_;
    std::vector<std::string> values_;
    // Set at the last row and on every failure, so next() never fetches from a failed statement
    // again.
    bool atEnd_ = false;
};

// A fresh statement handle comes from run() for each statement. transaction_ holds the mode
// beginTransaction chose, and execute() and finishTransaction branch on it. Statement and
// transaction calls fail with Invalid once close() has reset link_.
class OdbcConnection final : public Connection {
  public:
    OdbcConnection(std::shared_ptr<OdbcLink> link, const DbTimeouts& timeouts)
        : link_(std::move(link)), timeouts_(timeouts) {}
    // The outcome is dropped here. After an explicit close(), this call returns at once because
    // link_ is null.
    ~OdbcConnection() override { close(); }

    // In Savepoints mode each statement is wrapped; otherwise it runs directly.
    StatementResult execute(std::string_view sql) override {
        if (transaction_ == Transaction::Savepoints) {
            return executeInSavepoint(sql);
        }
        // The statement handle is freed when execute returns.
        OdbcHandle stmt;
        return run(sql, stmt);
    }

    std::string dateLiteral(const SqlDateTime& time, bool endOfSecond) const override {
        return renderDateLiteral(time, endOfSecond, DateLiteralStyle::OdbcEscape);
    }

    // run() leaves the executed handle in stmt, which moves into the result set. A failure in
    // start() destroys the set and the handle with it.
    QueryResult query(std::string_view sql) override {
        OdbcHandle stmt;
        if (Status ran = run(sql, stmt); !ran.ok()) {
            return {std::move(ran), nullptr};
        }
        // The result set holds its own share of link_, so closing the connection while it lives
        // does not disconnect (see close()).
        auto rows = std::make_unique<OdbcResultSet>(link_, std::move(stmt));
        if (Status first = rows->start(); !first.ok()) {
            return {std::move(first), nullptr};
        }
        return {Status::success(), std::move(rows)};
    }

    // Chooses the mode. Autocommit applies when autocommit cannot be turned off. Savepoints
    // applies when a trial SAVEPOINT succeeds. When savepoints are refused, the transaction is
    // rolled back and autocommit turned on again, and the mode is Autocommit. It fails only when
    // autocommit cannot be turned back on, leaving transaction_ at None.
    Status beginTransaction() override {
        if (!link_) {
            return Status::error(ErrorKind::Invalid, "the connection is closed");
        }
        if (transaction_ != Transaction::None) {
            return Status::error(ErrorKind::Invalid, "a transaction is already open");
        }
        if (!setAutocommit(false)) {
            // A driver without transactions: every statement stands alone.
            transaction_ = Transaction::Autocommit;
            return Status::success();
        }
        OdbcHandle stmt;
        if (Status saved = run("SAVEPOINT ixan_row", stmt); !saved.ok()) {
            // Without savepoints one refused row could undo the others: every statement
            // commits on its own instead.
            static_cast<void>(endTransaction(SQL_ROLLBACK));
            // The rollback ends the transaction the failed SAVEPOINT ran in before autocommit is
            // restored. Its outcome is not checked.
            if (!setAutocommit(true)) {
                return saved;
            }
            transaction_ = Transaction::Autocommit;
            return Status::success();
        }
        // The outcome of the release is not checked. run() frees stmt's old handle when it
        // reassigns stmt; each execute() later makes its own savepoint with the same name.
        run("RELEASE SAVEPOINT ixan_row", stmt);
        transaction_ = Transaction::Savepoints;
        return Status::success();
    }

    std::string productName() const override { return link_ ? link_->product : std::string(); }

    Status commit() override { return finishTransaction(SQL_COMMIT); }
    Status rollback() override { return finishTransaction(SQL_ROLLBACK); }

    DbCloseResult close() override {
        if (!link_) {
            return {};
        }
        // The rollback's failure is not reported.
        if (transaction_ != Transaction::None) {
            static_cast<void>(rollback());
        }
        DbCloseResult result;
        // Disconnects only when no result set still shares the link; otherwise the OdbcLink
        // destructor disconnects when the last share goes. connected is cleared first, so that
        // destructor does not disconnect again even when SQLDisconnect fails.
        if (link_.use_count() == 1 && link_->connected) {
            link_->connected = false;
            if (!SQL_SUCCEEDED(SQLDisconnect(link_->dbc.get()))) {
                result.status = failureOf(link_->dbc, "SQLDisconnect");
            }
        }
        // A null link_ marks the connection closed for every later call.
        link_.reset();
        return result;
    }

  private:
    enum class Transaction {
        None,
        Autocommit,  // the data source offers no transaction with savepoints
        Savepoints,  // each statement runs inside a savepoint of its own
    };

    // The integer value travels cast to a pointer, as SQLSetConnectAttr takes integer attributes.
    // The result is only whether the driver accepted it.
    bool setAutocommit(bool on) {
        return SQL_SUCCEEDED(SQLSetConnectAttr(
            link_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(
                static_cast<std::intptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
            0));
    }

    // Commit or rollback, then autocommit again. A commit without a transaction fails;
    // a rollback without one succeeds.
    Status finishTransaction(SQLSMALLINT completion) {
        if (!link_) {
            return Status::error(ErrorKind::Invalid, "the connection is closed");
        }
        // transaction_ is cleared before ending, so after a failed commit no transaction is open
        // and a second commit fails with Invalid.
        const Transaction was = std::exchange(transaction_, Transaction::None);
        if (was == Transaction::None) {
            return completion == SQL_COMMIT
                       ? Status::error(ErrorKind::Invalid, "no transaction is open")
                       : Status::success();
        }
        // Each statement was already committed on its own, so both commit and rollback succeed
        // without doing anything.
        if (was == Transaction::Autocommit) {
            return Status::success();
        }
        Status finished = endTransaction(completion);
        // Autocommit is restored whatever the outcome; a failure to restore it is not reported.
        setAutocommit(true);
        return finished;
    }

    Status endTransaction(SQLSMALLINT completion) {
        if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, link_->dbc.get(), completion))) {
            return failureOf(link_->dbc, "SQLEndTran");
        }
        return Status::success();
    }

    // A failed statement is undone alone, so that whatever refused it (PostgreSQL aborts
    // the whole transaction on any error) the rows before it stay.
    StatementResult executeInSavepoint(std::string_view sql) {
        OdbcHandle stmt;
        // If the SAVEPOINT fails, the statement is not run.
        if (Status saved = run("SAVEPOINT ixan_row", stmt); !saved.ok()) {
            return saved;
        }
        StatementResult ran = run(sql, stmt);
        OdbcHandle after;
        if (ran.ok()) {
            StatementResult released = run("RELEASE SAVEPOINT ixan_row", after);
            // The release's status is returned with the statement's row count, so a failed release
            // reports failure even though the statement ran.
            released.rowCount = ran.rowCount;
            return released;
        }
        // The driver may have undone the whole transaction itself (psqlODBC with
        // Protocol=7.4-1): then the savepoint is gone or the transaction stays aborted.
        OdbcHandle release;
        // If rolling back to the savepoint fails (the release is then not tried) or the release
        // fails, the transaction is marked lost. The statement's own failure is still returned.
        if (!run("ROLLBACK TO SAVEPOINT ixan_row", after).ok() ||
            !run("RELEASE SAVEPOINT ixan_row", release).ok()) {
            ran.transactionLost = true;
        }
        return ran;
    }

    // Leaves the allocated handle in stmt even when execution fails, so query() can keep it and
    // diagnostics can be read from it. The handle is freed when the caller's stmt goes or is
    // reassigned.
    StatementResult run(std::string_view sql, OdbcHandle& stmt) {
        if (!link_) {
            return Status::error(ErrorKind::Invalid, "the connection is closed");
        }
        SQLHANDLE raw = SQL_NULL_HANDLE;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, link_->dbc.get(), &raw))) {
            return failureOf(link_->dbc, "SQLAllocHandle");
        }
        stmt = OdbcHandle(SQL_HANDLE_STMT, raw);
        // A driver without query time-outs still runs the statement.
        SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(
                           timeouts_.querySeconds > 0 ? timeouts_.querySeconds : 0)),
                       0);
        // Refused with Invalid before any rewriting or execution.
        if (sql.find('\0') != std::string_view::npos) {
            return Status::error(ErrorKind::Invalid, "the statement holds a NUL byte");
        }
        // Date literals become {ts '...'} escapes, which ODBC drivers translate into their own
        // syntax.
        std::string text = rewriteAccessDateLiterals(sql, DateLiteralStyle::OdbcEscape);
        const SQLRETURN rc = SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                                           static_cast<SQLINTEGER>(text.size()));
        // SQL_NO_DATA: a searched UPDATE or DELETE that touched no row.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            return failureOf(stmt, "SQLExecDirect", link_->sqliteDriver);
        }
        StatementResult done;
        SQLLEN rows = -1;
        // With SQL_NO_DATA, or when SQLRowCount fails, rowCount keeps its StatementResult default.
        if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(stmt.get(), &rows))) {
            done.rowCount = static_cast<long long>(rows);
        }
        return done;
    }

    std::shared_ptr<OdbcLink> link_;
    DbTimeouts timeouts_;
    Transaction transaction_ = Transaction::None;
};

}  // namespace

// Each early return drops link, freeing the handles allocated so far. connected is set only after
// SQLDriverConnect succeeds, so a failed connect is never disconnected.
OpenResult openOdbcConnection(const std::string& connectionString, const DbTimeouts& timeouts) {
    auto link = std::make_shared<OdbcLink>();
    SQLHANDLE raw = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw))) {
        return {Status::error(ErrorKind::NoSpace, "cannot allocate an ODBC environment"), nullptr};
    }
    link->env = OdbcHandle(SQL_HANDLE_ENV, raw);
    // ODBC 3 behaviour must be set on the environment before a connection handle can be allocated
    // from it.
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(link->env.get(), SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        return {failureOf(link->env, "SQLSetEnvAttr"), nullptr};
    }
    raw = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, link->env.get(), &raw))) {
        return {failureOf(link->env, "SQLAllocHandle"), nullptr};
    }
    link->dbc = OdbcHandle(SQL_HANDLE_DBC, raw);
    // Zero or less becomes 0, which ODBC takes as no limit. A refusal by the driver is not
    // checked.
    SQLSetConnectAttr(link->dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(
                          timeouts.loginSeconds > 0 ? timeouts.loginSeconds : 0)),
                      0);

    // The length travels as SQLSMALLINT, whose largest value is 32767, so longer strings are
    // refused here.
    if (connectionString.size() > 32767) {
        return {Status::error(ErrorKind::Invalid, "the connection string is too long"), nullptr};
    }
    // Copied because SQLDriverConnect takes a non-const SQLCHAR pointer.
    std::string text = connectionString;
    // The completed string is not used. A longer one is cut by the driver, which still passes
    // SQL_SUCCEEDED.
    SQLCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    // SQL_DRIVER_NOPROMPT never opens a dialog, so a string lacking needed values fails instead.
    const SQLRETURN rc = SQLDriverConnect(
        link->dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
        static_cast<SQLSMALLINT>(text.size()), completed,
        static_cast<SQLSMALLINT>(sizeof completed), &completedLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        return {failureOf(link->dbc, "SQLDriverConnect"), nullptr};
    }
    link->connected = true;
    SQLCHAR driver[256] = {};
    SQLSMALLINT driverLength = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(link->dbc.get(), SQL_DRIVER_NAME, driver,
                                 static_cast<SQLSMALLINT>(sizeof driver), &driverLength))) {
        // Matches only the lowercase "sqlite" anywhere in the driver name.
        link->sqliteDriver =
            std::string_view(reinterpret_cast<const char*>(driver)).find("sqlite") !=
            std::string_view::npos;
    }
    SQLCHAR product[256] = {};
    SQLSMALLINT productLength = 0;
    // product stays empty when SQLGetInfo fails, and productName() then returns empty text.
    if (SQL_SUCCEEDED(SQLGetInfo(link->dbc.get(), SQL_DBMS_NAME, product,
                                 static_cast<SQLSMALLINT>(sizeof product), &productLength))) {
        link->product = reinterpret_cast<const char*>(product);
    }
    return {Status::success(), std::make_unique<OdbcConnection>(std::move(link), timeouts)};
}

}  // namespace ixan
