#include "events/event_database.h"

#include <array>
#include <optional>
#include <utility>

#include "common/activity_log.h"
#include "common/paths.h"
#include "common/registry.h"
#include "events/event_date.h"
#include "events/event_texts.h"
#include "events/export_parser.h"
#include "events/insert_statement.h"
#include "events/insert_template.h"

namespace ixan {

DataSource eventDataSource(const std::string& dsn, const std::string& user, const std::string& pass,
                           const std::string& mdbPath) {
    if (dsn == "nodsn") {
        return embeddedDataSource(mdbPath, user, pass);
    }
    return odbcDataSource("DSN=" + dsn + ";Uid=" + user + ";Pwd=" + pass + ";");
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

Status EventDatabase::connect(const DataSource& source, const ActivityLog* failureLog) {
    connectionString_ = source.connectionString;
    out_ << connectionString_ << '\n';
    OpenResult opened = openConnection(source, timeouts_);
    if (!opened.status.ok()) {
        if (failureLog != nullptr) {
            failureLog->append("CDBException was thrown: " + opened.status.message() +
                               " Connection String: " + connectionString_);
        }
        return opened.status;
    }
    connection_ = std::move(opened.connection);
    return Status::success();
}

StatementResult insertEvent(EventDatabase& db, EventRow row, const std::string& sqlTemplate) {
    decodeEventRow(row);
    row.Datum = normaliseEventDate(row.Datum);
    const std::string statement = buildInsertStatement(sqlTemplate, row);
    db.out() << "SQL: " << statement << '\n';
    Connection* c = db.connection();
    return c ? c->execute(statement)
             : Status::error(ErrorKind::Invalid, "the database is not connected");
}

namespace {

enum class LinesEnd { Done, Failed, TransactionLost };

// Rows that go to the database in one statement, and the most text such a statement gets.
constexpr std::size_t kBatchRows = 1000;
constexpr std::size_t kBatchBytes = 4 * 1024 * 1024;

std::array<std::string, 8> rowValues(EventRow&& row) {
    return {std::move(row.IP),           std::move(row.Datum),    std::move(row.Tuername),
            std::move(row.Ausloeser),    std::move(row.Ereignis), std::move(row.Benutzer),
            std::move(row.Kartennummer), std::move(row.Kartentyp)};
}

// The statement of one row as the template gives it, values quoted.
std::string literalStatement(std::string_view sqlTemplate,
                             const std::array<std::string, 8>& values) {
    std::array<std::string, 8> quoted;
    for (std::size_t i = 0; i < values.size(); ++i) {
        quoted[i] = quoteSqlValue(values[i]);
    }
    return fillTemplate(sqlTemplate, quoted.data(), quoted.size());
}

struct PendingRow {
    ExportLine line;
    std::array<std::string, 8> values;  // decoded, unquoted
};

// The rows of one store run on their way to the database.
class RunInserter {
  public:
    RunInserter(Connection& c, std::ostream& out, const std::string& sqlTemplate, bool progress,
                bool batches)
        : c_(c), out_(out), template_(sqlTemplate), progress_(progress) {
        if (batches && c.productName() == "PostgreSQL") {
            multiRow_ = multiRowTemplate(sqlTemplate);
        }
        if (!multiRow_) {
            if (std::optional<std::string> text = parameterisedTemplate(sqlTemplate)) {
                // Without it every row goes as a statement of its own.
                prepared_ = c.prepareRow(*text, 8).row;
            }
        }
    }

    LinesEnd add(ExportLine&& line, StoreOutcome& outcome) {
        ++outcome.lines;
        if (progress_) {
            out_ << "store..." << line << '\n';
        }
        EventRow row = parseEventRow(line);
        if (std::optional<std::string> iso = isoEventDate(row.Datum)) {
            row.Datum = std::move(*iso);
        } else if (outcome.undated++ == 0) {
            outcome.firstUndated = row.Datum;
        }
        decodeEventRow(row);
        row.Datum = normaliseEventDate(row.Datum);
        PendingRow pending{std::move(line), rowValues(std::move(row))};
        if (progress_) {
            out_ << "SQL: " << literalStatement(template_, pending.values) << '\n';
        }
        if (!multiRow_) {
            return runOne(pending, outcome);
        }
        for (const std::string& v : pending.values) {
            batchBytes_ += v.size() + 3;
        }
        batch_.push_back(std::move(pending));
        if (batch_.size() >= kBatchRows || batchBytes_ >= kBatchBytes) {
            return flush(outcome);
        }
        return LinesEnd::Done;
    }

    LinesEnd finish(StoreOutcome& outcome) { return flush(outcome); }

  private:
    LinesEnd verdict(const StatementResult& inserted, const ExportLine& line,
                     StoreOutcome& outcome) {
        if (inserted.transactionLost) {
            return LinesEnd::TransactionLost;
        }
        if (inserted.ok()) {
            ++outcome.inserted;
        } else if (inserted.is(ErrorKind::Constraint)) {
            ++outcome.repeats;
        } else if (inserted.is(ErrorKind::InvalidData)) {
            outcome.refused.push_back({line, inserted.message()});
        } else {
            // Missing table, read-only file, full disk, lost connection, time-out: the
            // next rows would fail the same way, and the export stays for a later run.
            out_ << "store failed: " << inserted.message() << std::endl;
            outcome.status = inserted;
            return LinesEnd::Failed;
        }
        return LinesEnd::Done;
    }

    LinesEnd runOne(const PendingRow& row, StoreOutcome& outcome) {
        const StatementResult inserted = prepared_
                                             ? prepared_->run(row.values.data(), row.values.size())
                                             : c_.execute(literalStatement(template_, row.values));
        return verdict(inserted, row.line, outcome);
    }

    // Many rows in one statement; the table's keys skip the repeats. Should the statement
    // fail, the rows go one by one, so that a row refused for good costs no other.
    LinesEnd flush(StoreOutcome& outcome) {
        if (batch_.empty()) {
            return LinesEnd::Done;
        }
        std::vector<PendingRow> rows = std::exchange(batch_, {});
        batchBytes_ = 0;
        std::string statement = multiRow_->head;
        statement.reserve(statement.size() + rows.size() * 200);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            statement += r == 0 ? "(" : ",(";
            for (std::size_t i = 0; i < rows[r].values.size(); ++i) {
                if (i > 0) {
                    statement += ',';
                }
                statement += quoteSqlValue(rows[r].values[i]);
            }
            statement += ')';
        }
        statement += " ON CONFLICT DO NOTHING";
        const StatementResult ran = c_.execute(statement);
        if (ran.transactionLost) {
            return LinesEnd::TransactionLost;
        }
        if (ran.ok()) {
            const std::size_t inserted =
                ran.rowCount >= 0 && static_cast<std::size_t>(ran.rowCount) <= rows.size()
                    ? static_cast<std::size_t>(ran.rowCount)
                    : rows.size();
            outcome.inserted += inserted;
            outcome.repeats += rows.size() - inserted;
            return LinesEnd::Done;
        }
        std::size_t before = outcome.inserted;
        for (const PendingRow& row : rows) {
            if (const LinesEnd end = runOne(row, outcome); end != LinesEnd::Done) {
                return end;
            }
        }
        if (!ran.is(ErrorKind::Constraint) && !ran.is(ErrorKind::InvalidData) &&
            outcome.inserted > before) {
            // The rows go in one by one, the statement of many does not: it is not for this
            // data source.
            multiRow_.reset();
        }
        return LinesEnd::Done;
    }

    Connection& c_;
    std::ostream& out_;
    const std::string& template_;
    const bool progress_;
    std::optional<MultiRowTemplate> multiRow_;
    std::unique_ptr<PreparedRow> prepared_;
    std::vector<PendingRow> batch_;
    std::size_t batchBytes_ = 0;
};

// Inserts the lines in order and counts the verdicts; stops at the first row that fails
// for another reason than its values.
LinesEnd storeLines(Connection& c, std::ostream& out, ExportLineSource& source,
                    const std::string& sqlTemplate, bool progress, bool batches,
                    StoreOutcome& outcome) {
    RunInserter inserter(c, out, sqlTemplate, progress, batches);
    std::vector<ExportLine> lines;
    while (source.next(lines)) {
        for (ExportLine& line : lines) {
            if (const LinesEnd end = inserter.add(std::move(line), outcome);
                end != LinesEnd::Done) {
                return end;
            }
        }
    }
    if (const LinesEnd end = inserter.finish(outcome); end != LinesEnd::Done) {
        return end;
    }
    if (!source.status().ok()) {
        // The export could not be read to its end: none of it counts as stored.
        out << "store failed: " << source.status().message() << std::endl;
        outcome.status = source.status();
        return LinesEnd::Failed;
    }
    return LinesEnd::Done;
}

}  // namespace

EventStore::EventStore(std::ostream& out, DbTimeouts timeouts) : out_(out), timeouts_(timeouts) {}

EventStore::~EventStore() {
    close();
}

Status EventStore::sync() {
    if (!db_ || db_->connection() == nullptr) {
        return Status::success();
    }
    return db_->connection()->sync();
}

void EventStore::close() {
    if (groupOpen_) {
        // What the group stored so far goes with the connection; endGroup() says so.
        if (db_ && db_->connection() != nullptr) {
            static_cast<void>(db_->connection()->rollback());
        }
        groupLost_ = true;
    }
    groupOpen_ = false;
    if (db_ && db_->connection() != nullptr) {
        static_cast<void>(db_->connection()->sync());
        db_->connection()->checkpoint();
    }
    db_.reset();
    connectedTo_.clear();
}

StoreOutcome EventStore::store(ExportLineSource& lines, const GlobalSettings& settings,
                               const StoreOptions& options) {
    StoreOutcome outcome;
    const DataSource source =
        eventDataSource(settings.dsn, settings.user, settings.pass, eventDatabaseFile());
    const std::string& wanted = source.connectionString;
    if (db_ && wanted != connectedTo_) {
        close();  // the configuration or the settings store changed
    }
    if (!db_) {
        auto db = std::make_unique<EventDatabase>(out_, timeouts_);
        if (Status connected =
                db->connect(source, options.logConnectFailure ? options.log : nullptr);
            !connected.ok()) {
            out_ << "db connect failed" << std::endl;
            outcome.status = std::move(connected);
            return outcome;
        }
        db_ = std::move(db);
        connectedTo_ = wanted;
        embedded_ = source.kind == DataSource::Kind::EmbeddedFile;
    }
    Connection& c = *db_->connection();
    if (grouping_ && embedded_) {
        return storeInGroup(c, lines, settings, options);
    }
    // On a database locked by another writer every single INSERT would wait out the
    // time-out again; the run waits once, here.
    if (const Status begun = c.beginTransaction(); !begun.ok()) {
        out_ << "store failed: " << begun.message() << std::endl;
        outcome.status = begun;
        close();
        return outcome;
    }
    LinesEnd end = storeLines(c, out_, lines, settings.sql, options.progress, true, outcome);
    if (end == LinesEnd::TransactionLost) {
        // The data source undid the whole transaction over one refused row: the export
        // goes in again with every row on its own.
        static_cast<void>(c.rollback());
        outcome = StoreOutcome{};
        if (!lines.rewind()) {
            if (!lines.status().ok()) {
                outcome.status = lines.status();
            }
            close();
            return outcome;
        }
        end = storeLines(c, out_, lines, settings.sql, options.progress, false, outcome);
        if (end == LinesEnd::Done) {
            outcome.status = Status::success();
        }
        out_ << std::flush;
        if (!outcome.status.ok()) {
            close();
        }
        return outcome;
    }
    if (end == LinesEnd::Failed) {
        static_cast<void>(c.rollback());
        close();
        return outcome;
    }
    if (const Status committed = c.commit(); !committed.ok()) {
        out_ << "store failed: " << committed.message() << std::endl;
        outcome.status = committed;
        close();
        return outcome;
    }
    out_ << std::flush;
    outcome.status = Status::success();
    return outcome;
}

StoreOutcome EventStore::storeInGroup(Connection& c, ExportLineSource& lines,
                                      const GlobalSettings& settings, const StoreOptions& options) {
    StoreOutcome outcome;
    if (!groupOpen_) {
        // Room for the pages the exports of a group change, so that they go to the log once
        // at the commit rather than spilled on the way (16 MiB at most).
        c.execute("PRAGMA cache_size=-16384");
        if (const Status begun = c.beginTransaction(); !begun.ok()) {
            out_ << "store failed: " << begun.message() << std::endl;
            outcome.status = begun;
            close();
            return outcome;
        }
        groupOpen_ = true;
    }
    // The export stays whole: what it inserted goes again when it fails.
    if (const Status saved = c.execute("SAVEPOINT ixan_export"); !saved.ok()) {
        outcome.status = saved;
        close();
        return outcome;
    }
    const LinesEnd end = storeLines(c, out_, lines, settings.sql, options.progress, false, outcome);
    if (end == LinesEnd::Done && c.execute("RELEASE ixan_export").ok()) {
        out_ << std::flush;
        outcome.status = Status::success();
        return outcome;
    }
    if (!c.execute("ROLLBACK TO ixan_export").ok() || !c.execute("RELEASE ixan_export").ok()) {
        // The database took the whole transaction with it: the group is lost as a whole
        // and its exports stay in the spool (endGroup() says so).
        groupLost_ = true;
    }
    return outcome;
}

void EventStore::beginGroup() {
    grouping_ = true;
}

Status EventStore::endGroup() {
    grouping_ = false;
    const bool lost = std::exchange(groupLost_, false);
    if (!groupOpen_) {
        return lost ? Status::error(ErrorKind::Other, "the transaction was rolled back")
                    : Status::success();
    }
    groupOpen_ = false;
    Connection* c = db_ ? db_->connection() : nullptr;
    if (c == nullptr) {
        return Status::error(ErrorKind::Connection, "the connection was lost before the commit");
    }
    Status committed =
        lost ? Status::error(ErrorKind::Other, "the transaction was rolled back") : c->commit();
    if (!committed.ok()) {
        static_cast<void>(c->rollback());
        out_ << "store failed: " << committed.message() << std::endl;
        close();
    }
    return committed;
}

StoreOutcome storeExport(const std::string& text, const GlobalSettings& settings, std::ostream& out,
                         const StoreOptions& options) {
    EventStore store(out, options.timeouts);
    TextLineSource lines(text);
    return store.store(lines, settings, options);
}

}  // namespace ixan
