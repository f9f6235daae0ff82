#pragma once
// The BIFF8 "Workbook" stream of a one-sheet workbook, built in one pass over the rows:
// the globals substream with the string table is held in memory (every distinct text
// once), the worksheet substream is written out piece by piece from the string number
// of every cell.

#include <cstddef>
#include <string>
#include <vector>

#include "events/xls/byte_buffer.h"
#include "events/xls/worksheet_writer.h"
#include "events/xls/xls_writer.h"

namespace ixan {

class WorkbookStream {
  public:
    // Reads every row of `rows` (see writeXlsWorkbook for what is written). Returns an
    // empty text on success, otherwise why the sheet cannot be written; the object is
    // then of no use.
    std::string build(const std::string& sheetName, const std::vector<std::string>& columns,
                      XlsRowSource& rows);

    // Size of the whole stream in bytes.
    std::size_t size() const { return globals_.size() + layout_.size; }

    // Writes the stream in pieces to `sink`; false when the sink refused one.
    bool write(const ByteSink& sink) const;

    std::size_t rowsNotWritten() const { return rowsNotWritten_; }
    std::size_t cellsCut() const { return cellsCut_; }

  private:
    Bytes globals_;  // BOF to EOF of the globals substream, string table included
    SheetCells cells_;
    SheetLayout layout_;
    std::size_t rowsNotWritten_ = 0;
    std::size_t cellsCut_ = 0;
};

}  // namespace ixan
