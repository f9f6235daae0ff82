#include "export/export_run.h"

#include <cstdio>
#include <memory>

#include "common/calendar.h"
#include "export/export_database.h"
#include "export/export_writers.h"
#include "export/failure_reason.h"

namespace ixan::exporttool {
namespace {

// "#MM/DD/YYYY " : the Access date literal's day part.
std::string accessDay(const ExportDate& date) {
    char text[32];
    std::snprintf(text, sizeof text, "#%02d/%02d/%04d ", date.month, date.day, date.year);
    return text;
}

}  // namespace

bool isValidDate(const ExportDate& date) {
    return date.year <= 9999 && isCalendarDay(date.year, date.month, date.day);
}

std::string buildExportStatement(const std::string& select, const ExportDate& from,
                                 const ExportDate& to) {
    return select + " WHERE Z_servicelog.Datum>=" + accessDay(from) +
           "00:00:00# AND Z_servicelog.Datum<=" + accessDay(to) + "23:59:59#;";
}

ExportRunResult ExportEvents(const ExportRequest& request, ExportMessages& messages,
                             const ActivityLog& log, std::ostream& out,
                             const DbTimeouts& timeouts) {
    ExportRunResult result;
    if (!isValidDate(request.from) || !isValidDate(request.to)) {
        messages.show(kMsgInvalidDate);
        return result;
    }
    if (request.from > request.to) {
        // Such a range holds no events; an empty file would look like a successful export.
        messages.show(kMsgStartAfterEnd);
        return result;
    }
    const GlobalSettings& settings = request.settings;
    const std::optional<CsvEncoding> encoding =
        request.csvEncoding ? request.csvEncoding : parseCsvEncoding(settings.csvEncoding);
    if (!encoding && exportFormatOf(request.path) == ExportFormat::Csv) {
        messages.show(unknownCsvEncodingMessage(settings.csvEncoding));
        return result;
    }
    EventDatabase db(messages, out, log, timeouts);
    if (!db.connect(settings.dsn, settings.user, settings.pass)) {
        messages.show(databaseFailureMessage(kMsgConnectFailed, db.lastError()));
        return result;
    }
    const std::string statement = buildExportStatement(settings.select, request.from, request.to);
    std::unique_ptr<ResultSet> rows = db.openQuery(statement);
    if (!rows) {
        messages.show(databaseFailureMessage(kMsgQueryFailed, db.lastError()));
        return result;
    }
    WriterContext context{messages,         log,
                          settings.sql,     out,
                          request.progress, encoding.value_or(CsvEncoding::Utf8Bom)};
    const WriteOutcome outcome = ChooseWriter(*rows, request.path, context);
    rows.reset();  // before the connection it was made from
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
