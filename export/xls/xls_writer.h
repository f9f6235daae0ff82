#pragma once
// Writes one sheet of text cells as an Excel 97-2003 workbook (.xls, BIFF8 in a compound file).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ixan {

class WorkbookStream;

struct XlsWriteResult {
    bool ok = false;
    // Failure: why nothing was written. Success: empty, or notes on what was cut
    // (rows beyond the sheet limit, texts beyond the cell limit).
    std::string message;
    std::size_t rowsNotWritten = 0;
    std::size_t cellsCut = 0;
};

// A sheet holds 65,536 rows: the title row and 65,535 data rows.
inline constexpr std::size_t kXlsMaxDataRows = 65535;
// Excel's limit for the text of one cell, in UTF-16 code units.
inline constexpr std::size_t kXlsMaxCellChars = 32767;
inline constexpr std::size_t kXlsMaxColumns = 256;

// A workbook with one sheet, filled row by row and then written to a file:
//
// - Every text (UTF-8) becomes a text cell; an empty text becomes a text cell holding
//   the empty string (every reader shows it empty, and each row keeps all its cells).
// - Invalid UTF-8 is written as U+FFFD. Texts longer than kXlsMaxCellChars are cut to
//   that length; the message says how many cells were cut, ok stays true.
// - Rows beyond kXlsMaxDataRows are taken but not written; rowsNotWritten counts them,
//   the message says so, ok stays true.
// - Cannot be written for a sheet name Excel refuses (empty, over 31 characters,
//   holding : \ / ? * [ ] or a control character, beginning or ending with an
//   apostrophe) and for more than kXlsMaxColumns texts in a row.
//
// Memory: every distinct text once, plus a few bytes per cell; not the sheet itself.
// Not copyable.
class XlsWorkbook {
  public:
    // The sheet `sheetName` with the titles `columns` in row 1.
    XlsWorkbook(const std::string& sheetName, const std::vector<std::string>& columns);
    XlsWorkbook(const XlsWorkbook&) = delete;
    XlsWorkbook& operator=(const XlsWorkbook&) = delete;
    ~XlsWorkbook();

    // Adds a data row below the rows added before. False once the workbook cannot be
    // written (problem() tells why); later rows are then ignored.
    bool addRow(const std::vector<std::string>& texts);

    // Empty while the workbook can be written, otherwise why not.
    const std::string& problem() const { return problem_; }

    // Writes the workbook to `path` through a temporary file in the same folder,
    // renamed over `path`. A replaced file keeps its mode (and, where the process may
    // set them, its owner and group); a new one is created with mode 0640 less the
    // umask. A symbolic link at `path` is replaced by the new file, not followed. On
    // failure ok is false, the message says why, any old file at `path` is left as it
    // was and no temporary file is left behind.
    // Rows added after it are ignored.
    XlsWriteResult write(const std::string& path);

  private:
    std::unique_ptr<WorkbookStream> stream_;
    std::string problem_;
    bool finished_ = false;
};

}  // namespace ixan
