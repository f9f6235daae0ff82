#pragma once
// pollwerk's event database: the connection rules, the INSERT of one event and the store
// run of one device export.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/activity_log.h"
#include "common/config.h"
#include "events/dataaccess/connection.h"
#include "events/event_row.h"
#include "events/export_line_source.h"
#include "events/export_parser.h"

namespace ixan {

// The embedded database file mdbPath when dsn is exactly "nodsn" (printed as
// "Driver={Microsoft Access Driver (*.mdb)};Dbq=<mdbPath>;Uid=<user>;Pwd=<pass>;"), else the
// ODBC data source "DSN=<dsn>;Uid=<user>;Pwd=<pass>;". Values go in as they stand.
DataSource eventDataSource(const std::string& dsn, const std::string& user, const std::string& pass,
                           const std::string& mdbPath);

// The database file for "nodsn": the settings store's "mdb_path", read anew at every call,
// or the default location when that is empty.
std::string eventDatabaseFile();

// One connection; closed when the object goes away.
class EventDatabase {
  public:
    explicit EventDatabase(std::ostream& out, DbTimeouts timeouts = {});
    EventDatabase(const EventDatabase&) = delete;
    EventDatabase& operator=(const EventDatabase&) = delete;
    ~EventDatabase();

    // Prints the connection string and opens it. On failure the error says why, and unless
    // failureLog is null the error and the connection string are appended to it.
    Status connect(const DataSource& source, const ActivityLog* failureLog);

    // Null until connect() succeeded.
    Connection* connection() { return connection_.get(); }
    const std::string& connectionString() const { return connectionString_; }
    std::ostream& out() { return out_; }

  private:
    std::ostream& out_;
    DbTimeouts timeouts_;
    std::string connectionString_;
    std::unique_ptr<Connection> connection_;
};

// Decodes the row, builds the statement from sqlTemplate, prints "SQL: " with it and runs
// it. The database's verdict on the row is the result.
StatementResult insertEvent(EventDatabase& db, EventRow row, const std::string& sqlTemplate);

// A line the database refused for good (a value too long, a date it cannot read).
struct RefusedLine {
    ExportLine line;
    std::string reason;  // the driver's text
};

// What one store run came to.
struct StoreOutcome {
    // Ok once connected, every line inserted, refused by the table as a repeat or refused
    // for good (listed in refused), and committed. Until then nothing of the export is left
    // in the database (or, for a data source without transactions, only rows that a later
    // run refuses as repeats) and the error says why.
    Status status = Status::error(ErrorKind::Other, "the store run could not be completed");
    std::size_t lines = 0;     // records of the export
    std::size_t inserted = 0;  // new rows
    std::size_t repeats = 0;   // refused by the table's keys: stored before
    std::vector<RefusedLine> refused;
    std::size_t undated = 0;   // stored with a date in no known form, as written
    std::string firstUndated;  // the first such date
};

struct StoreOptions {
    DbTimeouts timeouts;
    // A failed connect is logged (with the connection string) to log unless this is false.
    bool logConnectFailure = true;
    const ActivityLog* log = nullptr;  // null: nothing is logged
    // The "store..." and "SQL: " lines. Off where nobody reads them (the service's standard
    // output goes nowhere), which saves writing out every statement.
    bool progress = true;
};

// Store runs through one connection that is kept from one run to the next (the exports of
// a poll cycle), so the database is opened once and the INSERT compiled once per run, not
// per row. Not thread-safe.
class EventStore {
  public:
    explicit EventStore(std::ostream& out, DbTimeouts timeouts = {});
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;
    ~EventStore();

    // Stores every line of one device export in one transaction. Standard output gets the
    // connection string when it connects, and with options.progress "store..." with each
    // line and "SQL: " with each row's statement. The run stops at the first row that
    // fails for another reason than its values (the database, not the row, is at fault
    // then), rolls back and closes the connection, so that the next run connects anew.
    // Rows go to the database as statements compiled once per run with the values bound
    // (SQLite), as INSERTs of many rows that skip repeats (PostgreSQL through ODBC), or as
    // literal statements (any other data source or template).
    StoreOutcome store(ExportLineSource& lines, const GlobalSettings& settings,
                       const StoreOptions& options);

    // Makes the committed store runs durable (see Connection::sync); without a connection
    // there is nothing to sync.
    Status sync();

    // A group of store runs into the embedded database in one transaction, each export in
    // a savepoint of its own (so a failed one goes alone): many small exports then cost
    // the database one commit instead of one each. An export of the group counts as
    // stored only once endGroup() has committed; when that fails none of them is.
    // Other data sources keep one transaction per export.
    void beginGroup();
    Status endGroup();

    // Ends the connection. The embedded database's write-ahead log is emptied first (its
    // files stay in place for readers), so it never grows with the age of the database.
    void close();

  private:
    std::ostream& out_;
    DbTimeouts timeouts_;
    StoreOutcome storeInGroup(Connection& c, ExportLineSource& lines,
                              const GlobalSettings& settings, const StoreOptions& options);

    std::unique_ptr<EventDatabase> db_;
    std::string connectedTo_;  // the connection string of db_
    bool embedded_ = false;    // db_ is the embedded database
    bool grouping_ = false;
    bool groupOpen_ = false;  // the group's transaction is open
    bool groupLost_ = false;  // the database rolled the group's transaction back
};

// One store run on a connection of its own (see EventStore::store), closed afterwards.
StoreOutcome storeExport(const std::string& text, const GlobalSettings& settings, std::ostream& out,
                         const StoreOptions& options = {});

}  // namespace ixan
