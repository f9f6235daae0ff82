#pragma once
// The export formats: an .xls workbook written through the spreadsheet driver, an .xlsx
// workbook, and a semicolon-separated text file. Each walks the result set once, front
// to back, and holds one row at a time (the workbooks hold each distinct text once:
// their string tables come before the cells). Each writes to a temporary file in the target's
// folder and renames it over the target once it is complete: whatever fails, and when the export is
// cancelled, an old file at the path stays as it was and no half-written or temporary
// file is left. A replaced file keeps its mode and owner, a new one gets mode 0640
// (less the umask).

#include <cstddef>
#include <iosfwd>
#include <string>

#include "common/activity_log.h"
#include "events/dataaccess/connection.h"
#include "export/csv_line.h"
#include "export/export_messages.h"
#include "export/export_progress.h"

namespace ixan::exporttool {

struct WriterContext {
    ExportMessages& messages;
    const ActivityLog& log;              // where refused spreadsheet rows are logged
    std::string sqlTemplate;             // the configured "sql": the INSERT of one spreadsheet row
    std::ostream& out;                   // where the spreadsheet connection string is printed
    ExportProgress* progress = nullptr;  // counts rows, asks to cancel; may be null
    CsvEncoding csvEncoding = CsvEncoding::Utf8Bom;
};

struct WriteOutcome {
    bool written = false;                // the file is complete at the path
    bool cancelled = false;              // stopped on request; nothing written
    std::size_t rowsRead = 0;            // rows taken from the result set
    std::size_t rowsNotWritten = 0;      // rows beyond the sheet's limit (workbooks)
    std::size_t rowsRefused = 0;         // row inserts the target refused (.xls)
    bool textsCut = false;               // texts cut to the cell limit (workbooks)
    std::size_t charactersReplaced = 0;  // written as "?" (CSV in Windows-1252)
};

// The formats, by the end of the target path in any letter case: "xlsx", else the last
// three characters "csv" or "xls".
enum class ExportFormat { Csv, Xls, Xlsx, Unknown };
ExportFormat exportFormatOf(const std::string& path);

// Picks the writer by exportFormatOf(path). Any other ending shows "File type: '<path>'
// unkown" and writes nothing. Reads rows but does not destroy it.
WriteOutcome chooseWriter(ResultSet& rows, const std::string& path, WriterContext& context);

// The .xls workbook: CREATE TABLE with the column titles, DELETE, one insertRow per row,
// and the close of the target connection writes the file. Every failure shows its own
// message; rows beyond the sheet's limit and refused inserts are reported, and the file
// then still counts as written.
WriteOutcome writeSpreadsheet(ResultSet& rows, const std::string& path, WriterContext& context);

// The .xlsx workbook (see xlsx_writer.h).
WriteOutcome writeXlsx(ResultSet& rows, const std::string& path, WriterContext& context);

// The encoding's byte-order mark, then one line "t1";"t2";...;"t8"; and a line feed per
// row (see appendCsvLine). A file that cannot be created or written shows "Die
// Zieldatei kann nicht geschrieben werden: <path>" with the reason.
WriteOutcome writeCsv(ResultSet& rows, const std::string& path, WriterContext& context);

// The statement that creates the sheet with its eight column titles.
extern const char* const kCreateSheetStatement;

}  // namespace ixan::exporttool
