#pragma once
// Writes one sheet of text cells as an Excel 97-2003 workbook (.xls, BIFF8 in a compound file).

#include <cstddef>
#include <string>
#include <vector>

namespace ixan {

// One worksheet: the title row and the data rows, all texts in UTF-8.
struct XlsSheet {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// The data rows of a sheet, read once, front to back.
class XlsRowSource {
  public:
    virtual ~XlsRowSource() = default;
    // Replaces row with the texts (UTF-8) of the next row; false at the end or when
    // reading failed (error() then tells why).
    virtual bool next(std::vector<std::string>& row) = 0;
    // Empty unless reading failed.
    virtual std::string error() const = 0;
};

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

// Writes a workbook with the one sheet `sheetName` to `path`: the titles `columns` in
// row 1, then one row of text cells per row of `rows`, in order.
//
// - Every text becomes a text cell; an empty text becomes a text cell holding the empty
//   string (every reader shows it empty, and each row keeps all its cells).
// - Invalid UTF-8 is written as U+FFFD. Texts longer than kXlsMaxCellChars are cut to
//   that length; the message says how many cells were cut, ok stays true.
// - Rows beyond kXlsMaxDataRows are read but not written; rowsNotWritten counts them,
//   the message says so, ok stays true.
// - The file is written to a temporary file in the same folder and renamed over `path`.
//   A replaced file keeps its mode (and, where the process may set them, its owner and
//   group); a new one is created with mode 0640 less the umask. On failure (also when
//   reading the rows fails) ok is false, the message says why, any old file at `path`
//   is left as it was and no temporary file is left behind.
// - Fails without writing for a sheet name Excel refuses (empty, over 31 characters,
//   holding : \ / ? * [ ] or a control character, beginning or ending with an
//   apostrophe) and for more than kXlsMaxColumns texts in a row.
// - A symbolic link at `path` is replaced by the new file, not followed.
// Memory: every distinct text once, plus a few bytes per cell; not the sheet itself.
XlsWriteResult writeXlsWorkbook(const std::string& path, const std::string& sheetName,
                                const std::vector<std::string>& columns, XlsRowSource& rows);

// The same for a sheet held in memory.
XlsWriteResult writeXlsWorkbook(const std::string& path, const XlsSheet& sheet);

}  // namespace ixan
