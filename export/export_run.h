#pragma once
// The export run: the events of a range of calendar days from the event database into
// the file the operator chose. Shared by the dialog and the headless command.

#include <cstddef>
#include <iosfwd>
#include <string>

#include <optional>

#include "common/activity_log.h"
#include "common/config.h"
#include "events/dataaccess/connection.h"
#include "export/csv_line.h"
#include "export/export_messages.h"
#include "export/export_progress.h"

namespace ixan::exporttool {

// A calendar day.
struct ExportDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31

    friend auto operator<=>(const ExportDate&, const ExportDate&) = default;
};

// True for a day of the Gregorian calendar in the years 1..9999.
bool isValidDate(const ExportDate& date);

// select + " WHERE Z_servicelog.Datum>=<from, 00:00:00> AND Z_servicelog.Datum<=<to,
// 23:59:59 to the end of that second>;" for the days from and to (both included), the
// literals in the dialect of `connection`. REQUIRES: both dates valid.
std::string exportStatement(const std::string& select, const ExportDate& from, const ExportDate& to,
                            const Connection& connection);

struct ExportRunResult {
    bool written = false;                // the file at the path is complete and new
    bool cancelled = false;              // stopped on request; nothing written
    std::size_t rowsRead = 0;            // events read from the database
    std::size_t rowsNotWritten = 0;      // beyond the sheet's limit (.xls, .xlsx)
    std::size_t rowsRefused = 0;         // inserts the spreadsheet refused (.xls)
    bool textsCut = false;               // texts cut to the cell limit (.xls, .xlsx)
    std::size_t charactersReplaced = 0;  // written as "?" (CSV in Windows-1252)

    // Written, and the file holds every event as it was read.
    bool complete() const {
        return written && rowsNotWritten == 0 && rowsRefused == 0 && !textsCut &&
               charactersReplaced == 0;
    }
};

struct ExportRequest {
    // dsn, user, pass (connection), select, sql (spreadsheet row), csvEncoding
    GlobalSettings settings;
    ExportDate from;
    ExportDate to;
    std::string path;  // the target file; its ending chooses the writer
    // Overrides the configured csv_encoding.
    std::optional<CsvEncoding> csvEncoding = std::nullopt;
    // Counts the rows read and carries a cancel request from another thread; may be null.
    ExportProgress* progress = nullptr;
};

// Runs one export. Everything it has to say goes to messages, one message per failure,
// naming the reason where it is known: a start after the end, a connect that fails, a
// query that does not open, a file type it does not know, a target that cannot be
// written, a cancel. The connection strings are printed to out; statements the database
// refuses are appended to log. Nothing is written unless written is true; an old file at
// the path stays as it was unless the new one is complete.
ExportRunResult exportEvents(const ExportRequest& request, ExportMessages& messages,
                             const ActivityLog& log, std::ostream& out,
                             const DbTimeouts& timeouts = {});

}  // namespace ixan::exporttool
