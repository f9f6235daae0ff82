/*
 * Emulates the Excel driver for .xls targets on a private in-memory SQLite engine, which
 * openSpreadsheetConnection wraps in a SpreadsheetConnection after checking the target. Statements
 * run on the engine inside batch transactions. After every kStatementsBetweenMoves successful
 * statements, the rows of Z_servicelog are copied into an XlsWorkbook and deleted, so the engine
 * never holds the whole sheet. close() makes a last move and writes the workbook to the path;
 * after that, every call fails as closed.
 */
#include "export/spreadsheet_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/errno_status.h"
#include "common/fd_io.h"
#include "events/dataaccess/sqlite_connection.h"
#include "export/xls/xls_writer.h"

namespace ixan::exporttool {
namespace {

constexpr const char* kSheetTable = "Z_servicelog";
// The engine holds at most the rows of this many statements.
constexpr int kStatementsBetweenMoves = 256;

Status checkTarget(const std::string& path) {
    // Checked in this order: no name, a folder at the path, a missing parent folder, and then
    // write and search rights on that folder, which creating a file inside it needs.
    if (path.empty()) {
        return Status::error(ErrorKind::Invalid, "no target file named (DBQ= is empty)");
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return Status::error(ErrorKind::Invalid, "the target is a folder: " + path);
    }
    const std::string folder = folderOf(path);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return Status::error(ErrorKind::NotFound,
                             "the folder of the target file does not exist: " + folder);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return errnoStatus(errno, "cannot write into the folder " + folder);
    }
    return Status::success();
}

std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        // Doubles each quote inside the name, so a"b becomes "a""b".
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

Status closedStatus() {
    return Status::error(ErrorKind::Invalid, "the connection is closed");
}

class SpreadsheetConnection final : public Connection {
  public:
    SpreadsheetConnection(std::unique_ptr<SqliteConnection> engine, std::string path)
        : engine_(std::move(engine)), path_(std::move(path)) {
        beginBatch();
    }
    ~SpreadsheetConnection() override { close(); }

    StatementResult execute(std::string_view sql) override {
        if (!engine_) {
            return closedStatus();
        }
        StatementResult ran = engine_->execute(sql);
        if (ran.ok() && ++statementsSinceMove_ >= kStatementsBetweenMoves) {
            // A failed move is kept for close(): the statement itself did run.
            if (Status moved = moveRowsToWorkbook(); !moved.ok() && moveFailure_.ok()) {
                moveFailure_ = std::move(moved);
            }
        }
        return ran;
    }
    QueryResult query(std::string_view sql) override {
        // Queries do not count toward a move.
        return engine_ ? engine_->query(sql) : QueryResult{closedStatus(), nullptr};
    }
    std::string dateLiteral(const SqlDateTime& time, bool endOfSecond) const override {
        return renderDateLiteral(time, endOfSecond, DateLiteralStyle::SqliteText);
    }
    // These only report whether the connection is still open; the engine's real transactions are
    // the internal batches.
    Status beginTransaction() override { return engine_ ? Status::success() : closedStatus(); }
    Status commit() override { return engine_ ? Status::success() : closedStatus(); }
    Status rollback() override { return engine_ ? Status::success() : closedStatus(); }

    DbCloseResult close() override {
        if (!engine_) {
            // close() does its work once: afterwards engine_ is null, and a second call, as from
            // the destructor, returns an empty result.
            return {};
        }
        DbCloseResult written = writeWorkbook();
        engine_->close();
        engine_.reset();
        workbook_.reset();
        return written;
    }

  private:
    // The statements between two moves run in one transaction of the engine: a commit
    // of each would cost more than the statement. A refused statement inside it affects
    // no other; one that makes the engine give up the transaction fails the move.
    void beginBatch() { inBatch_ = engine_->beginTransaction().ok(); }
    Status endBatch() {
        // inBatch_ is false when beginTransaction failed, so no commit is tried for a batch that
        // never began.
        if (!inBatch_) {
            return Status::success();
        }
        inBatch_ = false;
        return engine_->commit();
    }

    // The name of the table Z_servicelog in the letter case it was created with; empty
    // when there is none.
    Status findTable(std::string& name) {
        name.clear();
        QueryResult table = engine_->query(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'Z_servicelog' "
            "COLLATE NOCASE");
        // When no table exists, this returns a success status with name left empty, which callers
        // read as nothing to move.
        if (!table.status.ok() || table.rows->atEnd()) {
            return table.status;
        }
        return table.rows->getText("name", name);
    }

    // Hands the rows of the table to the workbook, in insertion order, and deletes them.
    // The first move starts the workbook with the table's column names as titles.
    Status moveRowsToWorkbook() {
        statementsSinceMove_ = 0;
        Status moved = moveRows();
        Status committed = endBatch();
        beginBatch();
        // The counter resets and a new batch begins even when the move failed; a move error takes
        // precedence over a commit error.
        return moved.ok() ? committed : moved;
    }

    Status moveRows() {
        std::string table;
        if (Status found = findTable(table); !found.ok() || table.empty()) {
            return found;
        }
        QueryResult rows =
            engine_->query("SELECT * FROM " + quoteIdentifier(table) + " ORDER BY rowid");
        if (!rows.status.ok()) {
            return rows.status;
        }
        const std::vector<std::string>& names = rows.rows->columnNames();
        if (!workbook_) {
            // Created on the first move only, so the title row is the column list seen at that
            // time.
            workbook_ = std::make_unique<XlsWorkbook>(kSheetTable, names);
        }
        std::vector<std::string> row(names.size());
        while (!rows.rows->atEnd()) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                // Every value is read as text, so the workbook receives text cells only.
                if (Status got = rows.rows->getText(names[i], row[i]); !got.ok()) {
                    return got;
                }
            }
            workbook_->addRow(row);
            if (Status moved = rows.rows->next(); !moved.ok()) {
                return moved;
            }
        }
        // The result set is released before its table is emptied.
        rows.rows.reset();
        return engine_->execute("DELETE FROM " + quoteIdentifier(table));
    }

    DbCloseResult writeWorkbook() {
        std::string table;
        if (Status found = findTable(table); !found.ok()) {
            return {found, 0, {}};
        }
        // A missing table fails close() and nothing is written, even when every statement
        // succeeded.
        if (table.empty()) {
            return {Status::error(
                        ErrorKind::NotFound,
                        "the workbook has no table Z_servicelog (CREATE TABLE failed or was not "
                        "sent); nothing was written"),
                    0,
                    {}};
        }
        // The final move comes before the stored failure, so its own error, if any, is the one
        // reported.
        if (Status moved = moveRowsToWorkbook(); !moved.ok()) {
            return {moved, 0, {}};
        }
        if (!moveFailure_.ok()) {
            return {moveFailure_, 0, {}};
        }
        const XlsWriteResult written = workbook_->write(path_);
        if (!written.ok) {
            return {Status::error(ErrorKind::Io, written.message), written.rowsNotWritten, {}};
        }
        // Success can still carry a message and a count of rows the workbook did not write.
        return {Status::success(), written.rowsNotWritten, written.message};
    }

    std::unique_ptr<SqliteConnection> engine_;
    const std::string path_;
    std::unique_ptr<XlsWorkbook> workbook_;  // from the first move of rows on
    int statementsSinceMove_ = 0;
    bool inBatch_ = false;
    Status moveFailure_ = Status::success();
};

}  // namespace

std::string spreadsheetConnectionString(const std::string& path) {
    // The path appears twice, as CREATE_DB and as DBQ.
    return "DRIVER={MICROSOFT EXCEL DRIVER (*.XLS)};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;"
           "CREATE_DB=\"" +
           path + "\";DBQ=" + path;
}

OpenResult openSpreadsheetConnection(const std::string& path) {
    if (Status target = checkTarget(path); !target.ok()) {
        return {std::move(target), nullptr};
    }
    std::unique_ptr<SqliteConnection> engine = SqliteConnection::openMemory();
    if (!engine) {
        // A null engine is reported as a lack of space.
        return {Status::error(ErrorKind::NoSpace,
                              "cannot create the in-memory database of the spreadsheet"),
                nullptr};
    }
    return {Status::success(), std::make_unique<SpreadsheetConnection>(std::move(engine), path)};
}

}  // namespace ixan::exporttool
