/*
 * Maps the target path's ending to a format and runs that format's writer. The .xls writer opens a
 * second EventDatabase on the spreadsheet driver, creates the sheet and inserts row by row; the
 * workbook is only written when that connection closes. The CSV writer writes lines into a
 * ReplacingFile that takes the target's place on commit. Both feed rows through walkRows with a
 * callback, call markWritingFile before the final step, and report partial results as messages
 * afterwards.
 */
#include "export/export_writers.h"

#include <ostream>

#include "common/replacing_file.h"
#include "export/export_database.h"
#include "export/failure_reason.h"
#include "export/row_walk.h"
#include "export/xls/replace_file.h"
#include "export/xls/xls_writer.h"

namespace ixan::exporttool {

const char* const kCreateSheetStatement =
    "CREATE TABLE Z_servicelog (`Adresse IXAN` TEXT,`Datum/Zeit` TEXT,`Türname` TEXT,"
    "`Auslöser` TEXT,`Ereignis` TEXT,`Name` TEXT,`Merkmal` TEXT,`Zugangsmodul` TEXT)";

namespace {

// Ends the target connection without writing a workbook: without its table the driver
// writes nothing, so an old file at the path stays.
void discardWorkbook(EventDatabase& target) {
    if (Connection* c = target.connection()) {
        c->execute("DROP TABLE IF EXISTS Z_servicelog");
    }
    target.close();
}

// Only ASCII A to Z change; other bytes, including multibyte UTF-8, stay as they are.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ExportFormat exportFormatOf(const std::string& path) {
    const std::string lower = lowerCase(path);
    // Only the end of the text is compared, without a dot: "Report.CSV" gives Csv, and so would
    // "reportcsv".
    if (endsWith(lower, "xlsx")) {
        return ExportFormat::Xlsx;
    }
    if (endsWith(lower, "csv")) {
        return ExportFormat::Csv;
    }
    if (endsWith(lower, "xls")) {
        return ExportFormat::Xls;
    }
    return ExportFormat::Unknown;
}

WriteOutcome chooseWriter(ResultSet& rows, const std::string& path, WriterContext& context) {
    switch (exportFormatOf(path)) {
        case ExportFormat::Csv:
            return writeCsv(rows, path, context);
        case ExportFormat::Xls:
            return writeSpreadsheet(rows, path, context);
        case ExportFormat::Xlsx:
            return writeXlsx(rows, path, context);
        case ExportFormat::Unknown:
            break;
    }
    // Unknown leaves the switch; the default outcome reports nothing read and nothing written.
    context.messages.show(fileTypeMessage(path));
    return {};
}

WriteOutcome writeSpreadsheet(ResultSet& rows, const std::string& path, WriterContext& context) {
    WriteOutcome outcome;
    // No deletion of an old file first: the driver renames the complete workbook over it.
    EventDatabase target(context.messages, context.out, context.log);
    if (Status opened = target.connectSpreadsheet(path); !opened.ok()) {
        context.messages.show(targetFailureMessage(kMsgTargetOpenFailed, opened.message()));
        return outcome;
    }
    // Without the table nothing can be inserted, so the workbook is dropped and the run ends.
    if (!target.execute(kCreateSheetStatement).ok()) {
        context.messages.show(kMsgTargetWriteFailed);
        discardWorkbook(target);
        return outcome;
    }
    // A fresh table is empty; a failed DELETE is in the activity log.
    static_cast<void>(target.execute("DELETE FROM Z_servicelog"));
    // Rows beyond the sheet's limit are counted, not inserted.
    std::size_t inserted = 0;
    std::size_t beyondLimit = 0;
    const RowWalkEnd end = walkRows(rows, context, outcome, [&](const EventRow& row) {
        // Refused inserts do not raise inserted, so only accepted rows use up the sheet's
        // kXlsMaxDataRows places; every later row is counted in beyondLimit.
        if (inserted >= kXlsMaxDataRows) {
            ++beyondLimit;
        } else if (target.insertRow(row, context.sqlTemplate).ok()) {
            ++inserted;
        } else {
            ++outcome.rowsRefused;
        }
        // Always continuing means a refused insert never stops the walk.
        return true;
    });
    if (end != RowWalkEnd::Done) {
        outcome.cancelled = end == RowWalkEnd::Cancelled;
        discardWorkbook(target);
        return outcome;
    }

    // Marked before close because closing is what writes the workbook.
    markWritingFile(context);
    const DbCloseResult closed = target.close();
    if (!closed.status.ok()) {
        context.messages.show(targetFailureMessage(kMsgTargetWriteFailed, closed.status.message()));
        return outcome;
    }
    outcome.written = true;
    // The driver may drop further rows at close; both counts are added for the message.
    outcome.rowsNotWritten = beyondLimit + closed.rowsNotWritten;
    if (outcome.rowsNotWritten > 0) {
        context.messages.show(rowLimitMessage(outcome.rowsNotWritten, kXlsMaxDataRows));
    }
    if (outcome.rowsRefused > 0) {
        context.messages.show(rowsRefusedMessage(outcome.rowsRefused));
    }
    if (closed.rowsNotWritten == 0 && !closed.notes.empty()) {
        // With the rows capped above, the driver's notes can only be about texts it cut.
        outcome.textsCut = true;
        context.messages.show(kMsgTextsCut);
    }
    return outcome;
}

WriteOutcome writeCsv(ResultSet& rows, const std::string& path, WriterContext& context) {
    WriteOutcome outcome;
    ReplacingFile file(path, exportFileOptions());
    const auto showFileError = [&] {
        context.messages.show(
            targetFailureMessage(kMsgCsvCannotWrite + path, file.status().message()));
    };
    if (!file.isOpen() || !file.write(csvFilePreamble(context.csvEncoding))) {
        showFileError();
        return outcome;
    }
    std::string line;
    const RowWalkEnd end = walkRows(rows, context, outcome, [&](const EventRow& row) {
        // The line buffer is reused across rows, while charactersReplaced accumulates over the
        // whole file.
        line.clear();
        appendCsvLine(row, context.csvEncoding, line, outcome.charactersReplaced);
        // Returning the write's result lets a failed write end the walk.
        return file.write(line);
    });
    // Only a stop shows the file's error; a cancel or another end returns without committing, so
    // the old file stays.
    if (end == RowWalkEnd::Stopped) {
        showFileError();
    }
    if (end != RowWalkEnd::Done) {
        outcome.cancelled = end == RowWalkEnd::Cancelled;
        return outcome;
    }
    markWritingFile(context);
    // Commit is the single step that replaces the target; if it fails, the same file error is
    // shown.
    if (!file.commit()) {
        showFileError();
        return outcome;
    }
    outcome.written = true;
    // The replacement count is only reported once the file has been committed.
    if (outcome.charactersReplaced > 0) {
        context.messages.show(charactersReplacedMessage(outcome.charactersReplaced));
    }
    return outcome;
}

}  // namespace ixan::exporttool
