/*
 * Writes a one-sheet workbook file. WorkbookStream builds the BIFF8 stream from the rows, and
 * layoutCompoundFile supplies the compound-file header and tail around it. replaceFileContents
 * then writes the header, stream, padding and tail, in that order, into the replacement file.
 * SheetRows adapts an in-memory XlsSheet to the row-source interface, and notes turns the counts
 * of dropped rows and cut texts into the success message.
 */
#include "events/xls/xls_writer.h"

#include <algorithm>

#include "events/xls/compound_file.h"
#include "events/xls/replace_file.h"
#include "events/xls/workbook_stream.h"

namespace ixan {
namespace {

// Count and noun, singular only for exactly one: 1 row, 0 rows, 3 rows.
std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Empty when nothing was dropped or cut; when both happened the two notes are joined with "; ".
std::string notes(const WorkbookStream& stream) {
    std::string text;
    if (stream.rowsNotWritten() > 0) {
        text = counted(stream.rowsNotWritten(), "row", "rows") +
               " not written: a sheet holds at most 65535 data rows";
    }
    if (stream.cellsCut() > 0) {
        if (!text.empty()) {
            text += "; ";
        }
        text += counted(stream.cellsCut(), "text", "texts") +
                " cut to 32767 characters, the most a cell holds";
    }
    return text;
}

class SheetRows final : public XlsRowSource {
  public:
    explicit SheetRows(const XlsSheet& sheet) : sheet_(sheet) {}
    // Hands out each row of the sheet once, in order. Only a reference is kept, so the sheet must
    // outlive this object.
    bool next(std::vector<std::string>& row) override {
        if (next_ >= sheet_.rows.size()) {
            return false;
        }
        row = sheet_.rows[next_++];
        return true;
    }
    std::string error() const override { return {}; }

  private:
    const XlsSheet& sheet_;
    std::size_t next_ = 0;
};

}  // namespace

XlsWriteResult writeXlsWorkbook(const std::string& path, const std::string& sheetName,
                                const std::vector<std::string>& columns, XlsRowSource& rows) {
    XlsWriteResult result;
    WorkbookStream stream;
    // A build failure returns before the file is touched, so any old file at path is left as it
    // was.
    if (std::string problem = stream.build(sheetName, columns, rows); !problem.empty()) {
        result.message = "cannot write '" + path + "': " + problem;
        return result;
    }
    // Padding keeps the stream out of the mini stream; readers stop at the EOF record.
    const std::size_t streamSize = std::max(stream.size(), kCompoundMiniStreamCutoff);
    const CompoundFileLayout layout = layoutCompoundFile(streamSize);
    // Zero bytes that fill from the end of the stream up to streamSize, plus the layout's own
    // padding after the stream.
    const Bytes padding(streamSize - stream.size() + layout.streamPadding, 0);
    // The && chain stops at the first refused write; a non-empty returned text means the
    // replacement failed.
    const std::string problem = replaceFileContents(path, [&](ReplacingFile& file) {
        return file.write(layout.header) &&
               stream.write(
                   [&file](std::span<const std::uint8_t> piece) { return file.write(piece); }) &&
               file.write(padding) && file.write(layout.tail);
    });
    if (!problem.empty()) {
        result.message = problem;
        return result;
    }
    // The counts are copied only on success; the message then holds the notes, possibly empty.
    result.ok = true;
    result.rowsNotWritten = stream.rowsNotWritten();
    result.cellsCut = stream.cellsCut();
    result.message = notes(stream);
    return result;
}

XlsWriteResult writeXlsWorkbook(const std::string& path, const XlsSheet& sheet) {
    SheetRows rows(sheet);
    return writeXlsWorkbook(path, sheet.name, sheet.columns, rows);
}

}  // namespace ixan
