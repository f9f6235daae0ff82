/*
 * Collects a spreadsheet export in a private in-memory SQLite database and writes it as an XLS
 * workbook when the connection closes. spreadsheetPath picks the target file from the connection
 * string, and openSpreadsheetConnection checks that file's folder before any row is collected.
 * SpreadsheetConnection forwards every statement to the in-memory engine until close(), which
 * rolls back an open transaction, reads the Z_servicelog table in rowid order through TableRows,
 * and hands it to the workbook writer. The destructor calls close(), so a connection that is only
 * destroyed still writes its workbook once.
 */
#include "events/dataaccess/spreadsheet_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "events/dataaccess/connection_string.h"
#include "events/dataaccess/sqlite_connection.h"
#include "events/xls/xls_writer.h"

namespace ixan {
namespace {

constexpr const char* kSheetTable = "Z_servicelog";

// Examples: "out/a.xls" gives "out", "/a.xls" gives "/", and "a.xls" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The target is checked at open time, so a bad path fails before any rows are collected, not when
// the workbook is written. The folder needs both write and search permission for a file to be
// created in it.
DbStatus checkTarget(const std::string& path) {
    if (path.empty()) {
        return DbStatus::failure("no target file named (DBQ= is empty)");
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return DbStatus::failure("the target is a folder: " + path);
    }
    const std::string folder = folderOf(path);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return DbStatus::failure("the folder of the target file does not exist: " + folder);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return DbStatus::failure("cannot write into the folder " + folder + ": " +
                                 std::strerror(errno));
    }
    return DbStatus::success();
}

// Each double quote inside the name is doubled and the whole name is wrapped in double quotes, so
// a"b becomes "a""b".
std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

// The rows of the table in rowid (insertion) order, read one at a time.
class TableRows final : public XlsRowSource {
  public:
    explicit TableRows(ResultSet& rows) : rows_(rows) {}

    // The result set already stands on its current row, so this copies that row first and advances
    // afterwards. After the first failure it keeps returning false, and error() lets the writer
    // tell a failure apart from the plain end.
    bool next(std::vector<std::string>& row) override {
        if (!error_.empty() || rows_.atEnd()) {
            return false;
        }
        const std::vector<std::string>& names = rows_.columnNames();
        row.resize(names.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (DbStatus got = rows_.getText(names[i], row[i]); !got.ok) {
                error_ = got.message;
                return false;
            }
        }
        if (DbStatus moved = rows_.next(); !moved.ok) {
            error_ = moved.message;
            return false;
        }
        return true;
    }
    std::string error() const override { return error_; }

  private:
    ResultSet& rows_;
    std::string error_;
};

// Writes the table Z_servicelog (in any letter case) as the workbook at path.
DbCloseResult writeWorkbook(Connection& db, const std::string& path) {
    // NOCASE lets a table created as Z_SERVICELOG match; its stored name is read back so the
    // second query quotes it exactly.
    QueryResult table = db.query(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'Z_servicelog' "
        "COLLATE NOCASE");
    if (!table.status.ok) {
        return {table.status, 0, {}};
    }
    if (table.rows->atEnd()) {
        return {DbStatus::failure(
                    "the workbook has no table Z_servicelog (CREATE TABLE failed or was not "
                    "sent); nothing was written"),
                0,
                {}};
    }
    std::string name;
    if (DbStatus got = table.rows->getText("name", name); !got.ok) {
        return {got, 0, {}};
    }
    // Releases the first result set before the second query is run on the same handle.
    table.rows.reset();

    // rowid order is the order in which the rows were inserted.
    QueryResult rows = db.query("SELECT * FROM " + quoteIdentifier(name) + " ORDER BY rowid");
    if (!rows.status.ok) {
        return {rows.status, 0, {}};
    }
    TableRows source(*rows.rows);
    // The writer reports rowsNotWritten on success as well as on failure; on success its message
    // travels on as the third field of the close result.
    const XlsWriteResult written =
        writeXlsWorkbook(path, kSheetTable, rows.rows->columnNames(), source);
    if (!written.ok) {
        return {DbStatus::failure(written.message), written.rowsNotWritten, {}};
    }
    return {DbStatus::success(), written.rowsNotWritten, written.message};
}

class SpreadsheetConnection final : public Connection {
  public:
    SpreadsheetConnection(std::unique_ptr<SqliteConnection> engine, std::string path)
        : engine_(std::move(engine)), path_(std::move(path)) {}
    ~SpreadsheetConnection() override { close(); }

    DbStatus execute(std::string_view sql) override {
        return engine_ ? engine_->execute(sql) : closedStatus();
    }
    QueryResult query(std::string_view sql) override {
        return engine_ ? engine_->query(sql) : QueryResult{closedStatus(), nullptr};
    }
    DbStatus beginTransaction() override {
        return engine_ ? engine_->beginTransaction() : closedStatus();
    }
    DbStatus commit() override { return engine_ ? engine_->commit() : closedStatus(); }
    DbStatus rollback() override { return engine_ ? engine_->rollback() : closedStatus(); }

    // With the engine gone the call returns an empty result, so the destructor's call after an
    // explicit close() writes nothing a second time.
    DbCloseResult close() override {
        if (!engine_) {
            return {};
        }
        // Rows of a transaction left open are not part of the workbook.
        engine_->rollback();
        // The workbook must be written before the engine closes, because the in-memory data
        // disappears with it.
        DbCloseResult written = writeWorkbook(*engine_, path_);
        engine_->close();
        engine_.reset();
        return written;
    }

  private:
    static DbStatus closedStatus() { return DbStatus::failure("the connection is closed"); }

    std::unique_ptr<SqliteConnection> engine_;
    std::string path_;
};

}  // namespace

// CREATE_DB is preferred over DBQ. Example: CREATE_DB="/d/a;b.xls";…;DBQ=/d/a;b.xls yields
// DBQ=/d/a. The string still ends with "DBQ=/d/a;b.xls", which equals wholeTail, so the two names
// are taken to be the same file and "/d/a;b.xls" is returned.
std::string spreadsheetPath(const std::string& connectionString, std::string& error) {
    const std::vector<ConnectionAttribute> attrs = parseConnectionString(connectionString);
    const std::optional<std::string> create = findConnectionAttribute(attrs, "CREATE_DB");
    const std::optional<std::string> dbq = findConnectionAttribute(attrs, "DBQ");
    const bool haveCreate = create && !create->empty();
    const bool haveDbq = dbq && !dbq->empty();
    // A path holding a semicolon is cut short in the bare DBQ= but whole in the quoted
    // CREATE_DB; DBQ= is the last attribute of the string the export tool builds.
    const std::string wholeTail = "DBQ=" + (create ? *create : std::string());
    const bool createEndsString =
        haveCreate && connectionString.size() >= wholeTail.size() &&
        equalsIgnoreAsciiCase(
            connectionString.substr(connectionString.size() - wholeTail.size(), 4), "DBQ=") &&
        connectionString.compare(connectionString.size() - wholeTail.size() + 4, std::string::npos,
                                 *create) == 0;
    // An attribute that is present but empty counts as absent, so only two non-empty names that
    // differ, and that the tail check does not explain, are refused.
    if (haveCreate && haveDbq && *create != *dbq && !createEndsString) {
        error = "CREATE_DB and DBQ name different files: " + *create + " and " + *dbq;
        return {};
    }
    if (!haveCreate && !haveDbq) {
        error = "the connection string names no file (DBQ=)";
        return {};
    }
    error.clear();
    return haveCreate ? *create : *dbq;
}

OpenResult openSpreadsheetConnection(const std::string& path) {
    if (DbStatus target = checkTarget(path); !target.ok) {
        return {std::move(target), nullptr};
    }
    // The engine lives only in memory; the file at path is touched only when the workbook is
    // written.
    std::unique_ptr<SqliteConnection> engine = SqliteConnection::openMemory();
    if (!engine) {
        return {DbStatus::failure("cannot create the in-memory database of the spreadsheet"),
                nullptr};
    }
    return {DbStatus::success(), std::make_unique<SpreadsheetConnection>(std::move(engine), path)};
}

}  // namespace ixan
