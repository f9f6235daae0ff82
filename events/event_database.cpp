#include "events/event_database.h"

#include <optional>
#include <utility>

#include "common/activity_log.h"
#include "common/paths.h"
#include "common/registry.h"
#include "events/event_date.h"
#include "events/event_texts.h"
#include "events/export_parser.h"
#include "events/insert_statement.h"

namespace ixan {

std::string buildConnectionString(const std::string& dsn, const std::string& user,
                                  const std::string& pass, const std::string& mdbPath) {
    if (dsn == "nodsn") {
        return "Driver={Microsoft Access Driver (*.mdb)};Dbq=" + mdbPath + ";Uid=" + user +
               ";Pwd=" + pass + ";";
    }
    return "DSN=" + dsn + ";Uid=" + user + ";Pwd=" + pass + ";";
}

std::string eventDatabaseFile() {
    std::string path = readRegistryValue("mdb_path");
    return path.empty() ? std::string(kDefaultDatabasePath) : path;
}

EventDatabase::EventDatabase(std::ostream& out, DbTimeouts timeouts)
    : out_(out), timeouts_(timeouts) {}

EventDatabase::~EventDatabase() {
    if (connection_) {
        connection_->close();
    }
}

bool EventDatabase::connect(const std::string& dsn, const std::string& user,
                            const std::string& pass, bool logFailure) {
    connectionString_ = buildConnectionString(dsn, user, pass, eventDatabaseFile());
    out_ << connectionString_ << '\n';
    OpenResult opened = openConnection(connectionString_, timeouts_);
    if (!opened.status.ok) {
        error_ = opened.status.message;
        if (logFailure) {
            logActivity("CDBException was thrown: " + opened.status.message +
                        " Connection String: " + connectionString_);
        }
        return false;
    }
    connection_ = std::move(opened.connection);
    return true;
}

DbStatus insertEvent(EventDatabase& db, EventRow row, const std::string& sqlTemplate) {
    decodeEventRow(row);
    row.Datum = normaliseEventDate(row.Datum);
    const std::string statement = buildInsertStatement(sqlTemplate, row);
    db.out() << "SQL: " << statement << '\n';
    Connection* c = db.connection();
    return c ? c->execute(statement) : DbStatus::failure("the database is not connected");
}

namespace {

enum class LinesEnd { Done, Failed, TransactionLost };

// Inserts the lines in order and counts the verdicts; stops at the first row that fails
// for another reason than its values.
LinesEnd storeLines(EventDatabase& db, const std::vector<ExportLine>& lines,
                    const std::string& sqlTemplate, StoreOutcome& outcome) {
    std::ostream& out = db.out();
    for (const ExportLine& line : lines) {
        ++outcome.lines;
        out << "store..." << line << '\n';
        EventRow row = parseEventRow(line);
        if (std::optional<std::string> iso = isoEventDate(row.Datum)) {
            row.Datum = std::move(*iso);
        } else if (outcome.undated++ == 0) {
            outcome.firstUndated = row.Datum;
        }
        const DbStatus inserted = insertEvent(db, std::move(row), sqlTemplate);
        if (inserted.transactionLost) {
            return LinesEnd::TransactionLost;
        }
        if (inserted.ok) {
            ++outcome.inserted;
        } else if (inserted.refusal == DbRefusal::Constraint) {
            ++outcome.repeats;
        } else if (inserted.refusal == DbRefusal::Data) {
            outcome.refused.push_back({line, inserted.message});
        } else {
            // Missing table, read-only file, full disk, lost connection, time-out: the
            // next rows would fail the same way, and the export stays for a later run.
            out << "store failed: " << inserted.message << std::endl;
            outcome.reason = inserted.message;
            return LinesEnd::Failed;
        }
    }
    return LinesEnd::Done;
}

}  // namespace

StoreOutcome storeExport(const std::string& text, const GlobalSettings& settings, std::ostream& out,
                         const StoreOptions& options) {
    StoreOutcome outcome;
    EventDatabase db(out, options.timeouts);
    if (!db.connect(settings.dsn, settings.user, settings.pass, options.logConnectFailure)) {
        out << "db connect failed" << std::endl;
        outcome.reason = db.error();
        return outcome;
    }
    Connection& c = *db.connection();
    // On a database locked by another writer every single INSERT would wait out the
    // time-out again; the run waits once, here.
    if (const DbStatus begun = c.beginTransaction(); !begun.ok) {
        out << "store failed: " << begun.message << std::endl;
        outcome.reason = begun.message;
        return outcome;
    }
    const std::vector<ExportLine> lines = splitExportLines(text);
    LinesEnd end = storeLines(db, lines, settings.sql, outcome);
    if (end == LinesEnd::TransactionLost) {
        // The data source undid the whole transaction over one refused row: the export
        // goes in again with every row on its own.
        c.rollback();
        outcome = StoreOutcome{};
        end = storeLines(db, lines, settings.sql, outcome);
        outcome.stored = end == LinesEnd::Done;
        out << std::flush;
        return outcome;
    }
    if (end == LinesEnd::Failed) {
        c.rollback();
        return outcome;
    }
    if (const DbStatus committed = c.commit(); !committed.ok) {
        out << "store failed: " << committed.message << std::endl;
        outcome.reason = committed.message;
        return outcome;
    }
    out << std::flush;
    outcome.stored = true;
    return outcome;
}

}  // namespace ixan
