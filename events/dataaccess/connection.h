#pragma once
// The data access interface: a connection opened on a data source (data_source.h) by its
// kind, and the forward-only result sets of its queries. Nothing here throws; every
// failure is a Status with the driver's text and a kind the caller can branch on.
//
// Drivers, one for each kind of data source:
//   EmbeddedFile   the SQLite database file
//   Odbc           an ODBC data source (unixODBC), given the connection string as it stands
// Date literals #mm/dd/yyyy hh:mm:ss# outside quoted text are rewritten by every driver
// into its own form (see date_literal.h).
//
// Not thread-safe: a connection and its result sets belong to one thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "events/dataaccess/data_source.h"
#include "events/dataaccess/date_literal.h"
#include "events/dataaccess/statement_result.h"

namespace ixan {

// Zero or less: ODBC sets no limit, SQLite does not wait for locks.
struct DbTimeouts {
    int loginSeconds = 15;  // opening the connection (ODBC)
    int querySeconds = 15;  // each statement; for SQLite the wait for a lock held by another
};

// One forward-only pass over the rows of a query.
class ResultSet {
  public:
    virtual ~ResultSet() = default;

    // True once the rows are used up; an empty result is at its end at once.
    virtual bool atEnd() const = 0;

    // Moves to the next row. On failure the result set is at its end.
    virtual Status next() = 0;

    // The value of the named column in the current row as the driver renders it as text;
    // NULL gives the empty text. Names compare ignoring ASCII case (PostgreSQL folds
    // unquoted names to lower case). Fails, leaving value untouched, for a name that is not
    // a column of the result or when the result set is at its end.
    virtual Status getText(std::string_view column, std::string& value) const = 0;

    // The column names in result order.
    virtual const std::vector<std::string>& columnNames() const = 0;
};

struct QueryResult {
    Status status;
    std::unique_ptr<ResultSet> rows;  // set exactly when status.ok(); positioned on row one
};

struct DbCloseResult {
    Status status;
    // Spreadsheet driver: rows of the table that the workbook could not hold (a sheet has
    // room for 65,535 data rows). Always 0 for the other drivers.
    std::size_t rowsNotWritten = 0;
    // Spreadsheet driver, on success: what the workbook holds differently from the table
    // (rows left out, texts cut); empty when it holds everything.
    std::string notes;
};

// A statement with "?" parameters, compiled once and run with the values of one row at a
// time. Belongs to the connection that made it and must not outlive it.
class PreparedRow {
  public:
    virtual ~PreparedRow() = default;
    // Runs the statement with the values bound as texts, in order.
    virtual StatementResult run(const std::string* values, std::size_t count) = 0;
};

struct PrepareResult {
    Status status;
    std::unique_ptr<PreparedRow> row;  // set exactly when status.ok()
};

class Connection {
  public:
    // Closes the connection if close() was not called; its outcome is then lost (for the
    // spreadsheet driver the workbook is still written).
    virtual ~Connection() = default;

    // Runs one statement that returns no rows.
    virtual StatementResult execute(std::string_view sql) = 0;

    // Runs a query. A result set may outlive neither close() nor the connection in use;
    // if it does anyway, the handles it needs stay alive until it is destroyed.
    virtual QueryResult query(std::string_view sql) = 0;

    // A transaction around several statements; a statement refused inside it affects no
    // other. SQLite: BEGIN IMMEDIATE (waits up to the query time-out for other writers);
    // an error that makes SQLite roll back the whole transaction (disk full, I/O error)
    // fails the following statements and commit(). ODBC: autocommit off; where a failed
    // statement would abort the whole transaction (PostgreSQL without the driver's
    // statement-level rollback) each statement runs inside a savepoint of its own. A data
    // source without transactions or savepoints stays in autocommit: these then succeed
    // without doing anything and every accepted statement stays.
    virtual Status beginTransaction() = 0;
    virtual Status commit() = 0;
    virtual Status rollback() = 0;

    // Compiles a statement with `parameters` "?" places, Access date literals rewritten as
    // for execute(). Fails where the driver or the statement does not allow it; the caller
    // then sends each row as a statement of its own.
    virtual PrepareResult prepareRow(std::string_view sql, std::size_t parameters) {
        static_cast<void>(sql);
        static_cast<void>(parameters);
        return {Status::error(ErrorKind::Unsupported,
                              "statements with parameters are not offered here"),
                nullptr};
    }

    // Makes every committed transaction durable. The embedded database commits without
    // waiting for the disk (its log is synced here, once for many commits, and when the
    // log is moved into the file); other drivers are durable at every commit.
    virtual Status sync() { return Status::success(); }

    // The literal of `time` in this connection's SQL dialect; with endOfSecond it stands for
    // the end of that second (see date_literal.h).
    virtual std::string dateLiteral(const SqlDateTime& time, bool endOfSecond) const = 0;

    // The database product as the driver names it ("PostgreSQL"); empty when unknown.
    virtual std::string productName() const { return {}; }

    // Between busy periods: the embedded database moves its write-ahead log into the file
    // and empties it, leaving the -wal and -shm files in place; it gives up at once when a
    // reader is in the way. Nothing elsewhere.
    virtual void checkpoint() {}

    // Ends the connection; an open transaction is rolled back. The spreadsheet driver
    // writes its workbook here. Later calls of any operation fail; a second close() is a
    // no-op that succeeds.
    virtual DbCloseResult close() = 0;
};

struct OpenResult {
    Status status;
    std::unique_ptr<Connection> connection;  // set exactly when status.ok()
};

// Opens the data source with the driver of its kind.
OpenResult openConnection(const DataSource& source, const DbTimeouts& timeouts = {});

}  // namespace ixan
