/*
 * Exports event rows as an .xlsx sheet through libxlsxwriter in constant-memory mode. The workbook
 * is written to a ReplacingFile's temporary path, which is committed only after the workbook
 * closed cleanly and no cancel came. A title row of eight fixed names comes first, then one row
 * per event from walkRows, up to kXlsxMaxDataRows. prepareXlsxText turns every text into what the
 * library stores, so the cell shows it unchanged within the cell limit.
 */
#include "export/xlsx_writer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/replacing_file.h"
#include "common/utf8.h"
#include "export/export_writers.h"
#include "export/failure_reason.h"
#include "export/row_walk.h"
#include "export/xls/replace_file.h"

namespace ixan::exporttool {
namespace {

constexpr const char* kSheetName = "Z_servicelog";
constexpr const char* kTitles[] = {"Adresse IXAN", "Datum/Zeit", "Türname", "Auslöser",
                                   "Ereignis",     "Name",       "Merkmal", "Zugangsmodul"};
constexpr double kColumnWidth = 20;

// Frees a workbook without writing it (after a failure or a cancel).
struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_xHHHH_" at pos.
bool escapeLikeAt(std::string_view text, std::size_t pos) {
    return text.size() - pos >= 7 && text[pos] == '_' && text[pos + 1] == 'x' &&
           isHex(text[pos + 2]) && isHex(text[pos + 3]) && isHex(text[pos + 4]) &&
           isHex(text[pos + 5]) && text[pos + 6] == '_';
}

// A byte that stands for itself in the cell's text.
bool isPlainAscii(unsigned char byte) {
    return byte < 0x80 && byte != '_' &&
           (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r');
}

// Only called for values up to 0xFFFF, so the result is always seven characters, e.g. 0x01 gives
// "_x0001_".
std::string escaped(char32_t c) {
    char text[8];
    std::snprintf(text, sizeof text, "_x%04X_", static_cast<unsigned>(c));
    return text;
}

std::string failureText(const char* what, lxw_error error, int systemError) {
    std::string text = std::string(what) + ": " + lxw_strerror(error);
    if (systemError != 0) {
        text += " (" + std::string(std::strerror(systemError)) + ")";
    }
    return text;
}

}  // namespace

// True when the text was cut. Both counts must stay within kXlsxMaxCellChars: `units` counts
// UTF-16 units of the shown text, `points` counts the escaped form. A cut always falls between
// whole characters or escapes, never inside one.
bool prepareXlsxText(std::string_view text, std::string& out) {
    out.clear();
    std::size_t units = 0;   // of the text as readers show it
    std::size_t points = 0;  // of the escaped text, which libxlsxwriter counts
    for (std::size_t pos = 0; pos < text.size();) {
        // A run of plain ASCII goes over as it stands, a unit and a point per byte.
        std::size_t end = pos;
        while (end < text.size() && isPlainAscii(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end > pos) {
            // Cannot underflow, as neither count ever exceeds the limit. With units 10 and points
            // 16, room is the limit minus 16.
            const std::size_t room = kXlsxMaxCellChars - std::max(units, points);
            const std::size_t take = std::min(end - pos, room);
            out.append(text.data() + pos, take);
            units += take;
            points += take;
            if (take < end - pos) {
                return true;
            }
            pos = end;
            continue;
        }
        const std::size_t at = pos;
        const char32_t c = decodeUtf8(text, pos);
        const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        const bool escape =
            control || c == 0xFFFE || c == 0xFFFF || (c == '_' && escapeLikeAt(text, at));
        std::string_view piece = text.substr(at, pos - at);
        std::string escapedText;
        if (escape) {
            escapedText = escaped(c);
            piece = escapedText;
        } else if (c == kUtf8Replacement) {
            piece = "\xEF\xBF\xBD";  // also for an ill-formed sequence
        }
        // An escape counts its full length in points but shows as one unit; a character beyond
        // U+FFFF shows as two units.
        const std::size_t piecePoints = escape ? piece.size() : 1;
        const std::size_t pieceUnits = c > 0xFFFF ? 2 : 1;
        if (units + pieceUnits > kXlsxMaxCellChars || points + piecePoints > kXlsxMaxCellChars) {
            return true;
        }
        units += pieceUnits;
        points += piecePoints;
        out.append(piece.data(), piece.size());
    }
    return false;
}

WriteOutcome writeXlsx(ResultSet& rows, const std::string& path, WriterContext& context) {
    WriteOutcome outcome;
    ReplacingFile file(path, exportFileOptions());
    if (!file.isOpen()) {
        context.messages.show(
            targetFailureMessage(kMsgCsvCannotWrite + path, file.status().message()));
        return outcome;
    }
    // The rows wait in the target's folder, where room for the export is expected,
    // rather than in a /tmp that may live in memory; the library's temporary files are
    // unlinked as soon as they are opened.
    std::string folder = file.folder();
    // In constant-memory mode libxlsxwriter writes out a row once a later one starts, so cells
    // must come strictly row by row, as the loops below do.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    options.use_zip64 = LXW_FALSE;
    // Cleared so a nonzero errno afterwards comes from the workbook calls.
    errno = 0;
    WorkbookPtr workbook(workbook_new_opt(file.temporaryPath().c_str(), &options));
    // A null sheet covers both a failed workbook and a failed sheet.
    lxw_worksheet* sheet = workbook ? workbook_add_worksheet(workbook.get(), kSheetName) : nullptr;
    if (sheet == nullptr) {
        const int systemError = errno;
        context.messages.show(targetFailureMessage(
            kMsgCsvCannotWrite + path,
            "cannot create the workbook" +
                (systemError != 0 ? ": " + std::string(std::strerror(systemError)) : "")));
        return outcome;
    }
    worksheet_set_column(sheet, 0, 7, kColumnWidth, nullptr);

    std::string cell;
    lxw_error refused = LXW_NO_ERROR;
    // prepareXlsxText stands left of || so it runs for every cell, while textsCut stays true once
    // set. `refused` keeps the library's answer for the failure message.
    const auto writeCell = [&](lxw_row_t row, lxw_col_t column, std::string_view text) {
        outcome.textsCut = prepareXlsxText(text, cell) || outcome.textsCut;
        refused = worksheet_write_string(sheet, row, column, cell.c_str(), nullptr);
        return refused == LXW_NO_ERROR;
    };
    for (lxw_col_t c = 0; c < 8; ++c) {
        writeCell(0, c, kTitles[c]);
    }
    lxw_row_t next = 1;
    const RowWalkEnd end = walkRows(rows, context, outcome, [&](const EventRow& row) {
        // Row 0 holds the titles; rows past the limit are counted and the walk goes on, so the
        // count covers every row.
        if (next > kXlsxMaxDataRows) {
            ++outcome.rowsNotWritten;
            return true;
        }
        const std::string* texts[] = {&row.IP,           &row.Datum,    &row.Tuername,
                                      &row.Ausloeser,    &row.Ereignis, &row.Benutzer,
                                      &row.Kartennummer, &row.Kartentyp};
        for (lxw_col_t c = 0; c < 8; ++c) {
            if (!writeCell(next, c, *texts[c])) {
                return false;
            }
        }
        ++next;
        return true;
    });
    if (end == RowWalkEnd::Stopped) {
        context.messages.show(targetFailureMessage(kMsgCsvCannotWrite + path,
                                                   failureText("cannot write a cell", refused, 0)));
    }
    // On a stop or cancel the workbook is freed unwritten by WorkbookPtr, and the file is never
    // committed.
    if (end != RowWalkEnd::Done) {
        outcome.cancelled = end == RowWalkEnd::Cancelled;
        return outcome;
    }

    markWritingFile(context);
    errno = 0;
    // workbook_close frees the workbook itself, so ownership is released first to avoid a second
    // free.
    const lxw_error closed = workbook_close(workbook.release());
    const int systemError = errno;
    if (closed != LXW_NO_ERROR) {
        context.messages.show(
            targetFailureMessage(kMsgCsvCannotWrite + path,
                                 failureText("cannot write the workbook", closed, systemError)));
        return outcome;
    }
    // A cancel during closing still prevents the commit, so the target is not replaced.
    if (context.progress != nullptr && context.progress->cancelled()) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!file.commit()) {
        context.messages.show(
            targetFailureMessage(kMsgCsvCannotWrite + path, file.status().message()));
        return outcome;
    }
    outcome.written = true;
    if (outcome.rowsNotWritten > 0) {
        context.messages.show(rowLimitMessage(outcome.rowsNotWritten, kXlsxMaxDataRows));
    }
    if (outcome.textsCut) {
        context.messages.show(kMsgTextsCut);
    }
    return outcome;
}

}  // namespace ixan::exporttool
