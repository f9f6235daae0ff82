/*
 * Runs one export from request to result. It checks both days and their order, resolves the CSV
 * encoding, connects to the event database, opens the range query and hands the result set to
 * chooseWriter, then copies the writer's outcome. Every early failure shows one message and
 * returns a default result, so written stays false.
 */
#include "export/export_run.h"

#include <memory>
#include <utility>

#include "common/calendar.h"
#include "events/event_database.h"
#include "export/export_database.h"
#include "export/export_writers.h"
#include "export/failure_reason.h"

namespace ixan::exporttool {

bool isValidDate(const ExportDate& date) {
    // Years above 9999 are refused here; the other calendar checks are left to isCalendarDay.
    return date.year <= 9999 && isCalendarDay(date.year, date.month, date.day);
}

std::string exportStatement(const std::string& select, const ExportDate& from, const ExportDate& to,
                            const Connection& connection) {
    // The range covers whole days: the start at midnight, the end at the day's last second, each
    // turned into the connection's literal syntax with a different flag.
    const SqlDateTime start{from.year, from.month, from.day, 0, 0, 0};
    const SqlDateTime end{to.year, to.month, to.day, 23, 59, 59};
    return select + " WHERE Z_servicelog.Datum>=" + connection.dateLiteral(start, false) +
           " AND Z_servicelog.Datum<=" + connection.dateLiteral(end, true) + ";";
}

ExportRunResult exportEvents(const ExportRequest& request, ExportMessages& messages,
                             const ActivityLog& log, std::ostream& out,
                             const DbTimeouts& timeouts) {
    ExportRunResult result;
    if (!isValidDate(request.from) || !isValidDate(request.to)) {
        messages.show(kMsgInvalidDate);
        return result;
    }
    // The defaulted comparison orders by year, then month, then day.
    if (request.from > request.to) {
        // Such a range holds no events; an empty file would look like a successful export.
        messages.show(kMsgStartAfterEnd);
        return result;
    }
    const GlobalSettings& settings = request.settings;
    const std::optional<CsvEncoding> encoding =
        request.csvEncoding ? request.csvEncoding : parseCsvEncoding(settings.csvEncoding);
    // An unknown encoding only stops CSV exports; other formats go on, and the context then
    // carries Utf8Bom through value_or.
    if (!encoding && exportFormatOf(request.path) == ExportFormat::Csv) {
        messages.show(unknownCsvEncodingMessage(settings.csvEncoding));
        return result;
    }
    EventDatabase db(messages, out, log, timeouts);
    const DataSource source =
        eventDataSource(settings.dsn, settings.user, settings.pass, eventDatabaseFile());
    if (Status connected = db.connect(source); !connected.ok()) {
        messages.show(databaseFailureMessage(kMsgConnectFailed, connected.message()));
        return result;
    }
    // connection() is non-null here because the connect above succeeded.
    QueryResult query =
        db.openQuery(exportStatement(settings.select, request.from, request.to, *db.connection()));
    if (!query.status.ok()) {
        messages.show(databaseFailureMessage(kMsgQueryFailed, query.status.message()));
        return result;
    }
    std::unique_ptr<ResultSet> rows = std::move(query.rows);
    WriterContext context{messages,         log,
                          settings.sql,     out,
                          request.progress, encoding.value_or(CsvEncoding::Utf8Bom)};
    const WriteOutcome outcome = chooseWriter(*rows, request.path, context);
    rows.reset();  // before the connection it was made from
    // The cancel message is shown here, once, from the outcome's flag.
    if (outcome.cancelled) {
        messages.show(kMsgCancelled);
    }
    result.written = outcome.written;
    result.cancelled = outcome.cancelled;
    result.rowsRead = outcome.rowsRead;
    result.rowsNotWritten = outcome.rowsNotWritten;
    result.rowsRefused = outcome.rowsRefused;
    result.textsCut = outcome.textsCut;
    result.charactersReplaced = outcome.charactersReplaced;
    return result;
}

}  // namespace ixan::exporttool
