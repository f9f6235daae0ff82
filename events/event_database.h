#pragma once
// pollwerk's event database: the connection rules, the INSERT of one event and the store
// run of one device export.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/config.h"
#include "events/dataaccess/connection.h"
#include "events/event_row.h"
#include "events/export_parser.h"

namespace ixan {

// "Driver={Microsoft Access Driver (*.mdb)};Dbq=<mdbPath>;Uid=<user>;Pwd=<pass>;" when dsn
// is exactly "nodsn", else "DSN=<dsn>;Uid=<user>;Pwd=<pass>;". Values go in as they stand.
std::string buildConnectionString(const std::string& dsn, const std::string& user,
                                  const std::string& pass, const std::string& mdbPath);

// The database file for "nodsn": the settings store's "mdb_path", read anew at every call,
// or the default location when that is empty.
std::string eventDatabaseFile();

// One connection for one store run; closed when the object goes away.
class EventDatabase {
  public:
    explicit EventDatabase(std::ostream& out, DbTimeouts timeouts = {});
    EventDatabase(const EventDatabase&) = delete;
    EventDatabase& operator=(const EventDatabase&) = delete;
    ~EventDatabase();

    // Prints the connection string and opens it. On failure the result is false, error()
    // tells why, and unless logFailure is false the error and the connection string are
    // in the activity log.
    bool connect(const std::string& dsn, const std::string& user, const std::string& pass,
                 bool logFailure = true);

    // Null until connect() succeeded.
    Connection* connection() { return connection_.get(); }
    const std::string& connectionString() const { return connectionString_; }
    std::ostream& out() { return out_; }
    // The driver's text for a failed connect.
    const std::string& error() const { return error_; }

  private:
    std::ostream& out_;
    DbTimeouts timeouts_;
    std::string connectionString_;
    std::string error_;
    std::unique_ptr<Connection> connection_;
};

// Decodes the row, builds the statement from sqlTemplate, prints "SQL: " with it and runs
// it. The database's verdict on the row is the result.
DbStatus insertEvent(EventDatabase& db, EventRow row, const std::string& sqlTemplate);

// A line the database refused for good (a value too long, a date it cannot read).
struct RefusedLine {
    ExportLine line;
    std::string reason;  // the driver's text
};

// What one store run came to.
struct StoreOutcome {
    // Connected, every line inserted, refused by the table as a repeat or refused for
    // good (listed in refused), and committed. When false nothing of the export is left
    // in the database (or, for a data source without transactions, only rows that a
    // later run refuses as repeats) and reason says why.
    bool stored = false;
    std::string reason;
    std::size_t lines = 0;     // records of the export
    std::size_t inserted = 0;  // new rows
    std::size_t repeats = 0;   // refused by the table's keys: stored before
    std::vector<RefusedLine> refused;
    std::size_t undated = 0;   // stored with a date in no known form, as written
    std::string firstUndated;  // the first such date
};

struct StoreOptions {
    DbTimeouts timeouts;
    // A failed connect is logged (with the connection string) unless this is false.
    bool logConnectFailure = true;
};

// Stores every line of one device export through one connection, in one transaction.
// Standard output gets the connection string, "store..." with each line and "SQL: " with
// each statement. The run stops at the first row that fails for another reason than its
// values (the database, not the row, is at fault then) and rolls back.
StoreOutcome storeExport(const std::string& text, const GlobalSettings& settings, std::ostream& out,
                         const StoreOptions& options = {});

}  // namespace ixan
