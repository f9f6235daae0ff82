/*
 * Keeps one Connection at a time behind a unique_ptr. Each connect prints its connection string,
 * closes the previous connection and stores what the open returned. openQuery and execute need
 * that connection; close releases it, and the destructor calls close and drops its result.
 * readEventRow copies the eight text columns of a result set's current row.
 */
#include "export/export_database.h"

#include <array>
#include <ostream>
#include <utility>

#include "common/activity_log.h"
#include "events/event_database.h"
#include "events/insert_statement.h"
#include "export/spreadsheet_connection.h"

namespace ixan::exporttool {

EventDatabase::EventDatabase(ExportMessages& messages, std::ostream& out, const ActivityLog& log,
                             DbTimeouts timeouts)
    : messages_(messages), out_(out), log_(log), timeouts_(timeouts) {}

EventDatabase::~EventDatabase() {
    close();
}

Status EventDatabase::connect(const DataSource& source) {
    out_ << source.connectionString << '\n' << std::flush;
    // Closing first ends the previous target before the new one replaces it; for the spreadsheet
    // driver that close is where its workbook gets written.
    close();
    return take(openConnection(source, timeouts_));
}

Status EventDatabase::connectSpreadsheet(const std::string& path) {
    out_ << spreadsheetConnectionString(path) << '\n' << std::flush;
    close();
    return take(openSpreadsheetConnection(path));
}

// The connection is stored whatever the status says, and the status goes back to the caller
// unchanged.
Status EventDatabase::take(OpenResult opened) {
    connection_ = std::move(opened.connection);
    return std::move(opened.status);
}

QueryResult EventDatabase::openQuery(const std::string& statement) {
    if (statement.empty()) {
        messages_.show(kMsgMissingSelect);
        return {Status::error(ErrorKind::Invalid, "empty statement"), nullptr};
    }
    // Without a connection the error is returned but not shown, unlike the empty statement above.
    if (!connection_) {
        return {Status::error(ErrorKind::Invalid, "the database is not connected"), nullptr};
    }
    return connection_->query(statement);
}

Status EventDatabase::execute(const std::string& statement) {
    Status ran = connection_ ? Status(connection_->execute(statement))
                             : Status::error(ErrorKind::Invalid, "the database is not connected");
    // In the log line the statement follows the cut error text directly, with no separator between
    // them.
    if (!ran.ok()) {
        // The platform's error text is limited to 1023 bytes.
        log_.append("SQL-Statement failed (CDBException): " + ran.message().substr(0, 1023) +
                    statement);
    }
    return ran;
}

Status EventDatabase::insertRow(const EventRow& row, std::string_view sqlTemplate) {
    const std::array<std::string, 8> values = quotedRowValues(row);
    return execute(fillTemplate(sqlTemplate, values.data(), values.size()));
}

DbCloseResult EventDatabase::close() {
    if (!connection_) {
        return {};
    }
    DbCloseResult closed = connection_->close();
    // Resetting makes a second close, or the destructor's, take the early return with an empty
    // result.
    connection_.reset();
    return closed;
}

Status readEventRow(const ResultSet& rows, EventRow& row) {
    const std::pair<const char*, std::string*> columns[] = {
        {"IP", &row.IP},
        {"Datum", &row.Datum},
        {"Tuername", &row.Tuername},
        {"Ausloeser", &row.Ausloeser},
        {"Ereignis", &row.Ereignis},
        {"Benutzer", &row.Benutzer},
        {"Kartennummer", &row.Kartennummer},
        {"Kartentyp", &row.Kartentyp},
    };
    // Stops at the first column that fails; the fields read before it keep their new values.
    for (const auto& [name, value] : columns) {
        if (Status got = rows.getText(name, *value); !got.ok()) {
            return got;
        }
    }
    return Status::success();
}

}  // namespace ixan::exporttool
