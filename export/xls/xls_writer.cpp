/*
 * Wraps WorkbookStream in a sheet that keeps its first problem and ignores rows after it. write
 * finishes the stream once and lays out a compound file around it. It then writes header, stream,
 * zero padding and tail through replaceFileContents, and reports dropped rows and cut texts as
 * notes.
 */
#include "export/xls/xls_writer.h"

#include <algorithm>

#include "export/xls/compound_file.h"
#include "export/xls/replace_file.h"
#include "export/xls/workbook_stream.h"

namespace ixan {
namespace {

std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// For example "3 rows not written: …; 1 text cut to 32767 characters, …"; empty when nothing was
// lost.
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

}  // namespace

XlsWorkbook::XlsWorkbook(const std::string& sheetName, const std::vector<std::string>& columns)
    : stream_(std::make_unique<WorkbookStream>()) {
    problem_ = stream_->start(sheetName, columns);
}

XlsWorkbook::~XlsWorkbook() = default;

bool XlsWorkbook::addRow(const std::vector<std::string>& texts) {
    if (problem_.empty() && !finished_) {
        problem_ = stream_->addRow(texts);
    }
    return problem_.empty();
}

XlsWriteResult XlsWorkbook::write(const std::string& path) {
    XlsWriteResult result;
    // Only the first write finishes the stream; a later write reuses it or repeats the stored
    // problem.
    if (problem_.empty() && !finished_) {
        problem_ = stream_->finish();
        finished_ = true;
    }
    if (!problem_.empty()) {
        result.message = "cannot write '" + path + "': " + problem_;
        return result;
    }
    const WorkbookStream& stream = *stream_;
    // Padding keeps the stream out of the mini stream; readers stop at the EOF record.
    const std::size_t streamSize = std::max(stream.size(), kCompoundMiniStreamCutoff);
    const CompoundFileLayout layout = layoutCompoundFile(streamSize);
    // Zeros that raise a short stream to streamSize, plus whatever padding the compound layout
    // needs after the stream.
    const Bytes padding(streamSize - stream.size() + layout.streamPadding, 0);
    // The && chain stops at the first piece the file refuses, so the replacement fails as a whole.
    const Status written = replaceFileContents(path, [&](ReplacingFile& file) {
        return file.write(layout.header) &&
               stream.write(
                   [&file](std::span<const std::uint8_t> piece) { return file.write(piece); }) &&
               file.write(padding) && file.write(layout.tail);
    });
    if (!written) {
        result.message = written.message();
        return result;
    }
    result.ok = true;
    result.rowsNotWritten = stream.rowsNotWritten();
    result.cellsCut = stream.cellsCut();
    result.message = notes(stream);
    return result;
}

}  // namespace ixan
