#pragma once
// The BIFF8 "Workbook" stream of a one-sheet workbook, built row by row: the globals
// substream with the string table is held in memory (every distinct text once), the
// worksheet substream is written out piece by piece from the string number of every
// cell.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "export/xls/byte_buffer.h"
#include "export/xls/worksheet_writer.h"

namespace ixan {

class StringTableBuilder;

// Not copyable: the string table writes into the globals held here.
class WorkbookStream {
  public:
    WorkbookStream();
    WorkbookStream(const WorkbookStream&) = delete;
    WorkbookStream& operator=(const WorkbookStream&) = delete;
    ~WorkbookStream();

    // The sheet and its title row (see XlsWorkbook for what is written). Each of these
    // returns an empty text on success, otherwise why the sheet cannot be written; the
    // object is then of no use.
    // REQUIRES: start() once, then addRow() for every data row, then finish() once.
    std::string start(const std::string& sheetName, const std::vector<std::string>& columns);
    std::string addRow(const std::vector<std::string>& texts);
    std::string finish();

    // Size of the whole stream in bytes. REQUIRES: finish() succeeded.
    std::size_t size() const { return globals_.size() + layout_.size; }

    // Writes the stream in pieces to `sink`; false when the sink refused one.
    // REQUIRES: finish() succeeded.
    bool write(const ByteSink& sink) const;

    std::size_t rowsNotWritten() const { return rowsNotWritten_; }
    std::size_t cellsCut() const { return cellsCut_; }

  private:
    std::string addSheetRow(const std::vector<std::string>& texts);

    Bytes globals_;  // BOF to EOF of the globals substream, string table included
    std::size_t sheetPosField_ = 0;
    std::unique_ptr<StringTableBuilder> strings_;
    SheetCells cells_;
    SheetLayout layout_;
    std::size_t rowsNotWritten_ = 0;
    std::size_t cellsCut_ = 0;
};

}  // namespace ixan
