#pragma once
// The worksheet substream of a sheet of text cells, written piece by piece from the
// string numbers of its cells, so that the sheet itself is never held in memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ixan {

// Every sheet row (the title row first): its number of text cells, and for every cell,
// row by row, the number of its text in the string table.
struct SheetCells {
    std::vector<std::uint16_t> rowWidths;
    std::vector<std::uint32_t> cellTexts;
};

// Receives the stream piece by piece; false stops the writing.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// Where the records of the worksheet substream lie, worked out before it is written
// (the INDEX record near its start points to records further on).
struct SheetLayout {
    std::size_t size = 0;                // of the whole substream, in bytes
    std::uint32_t defColWidth = 0;       // stream position of DEFCOLWIDTH
    std::vector<std::uint32_t> dbCells;  // stream position of each DBCELL
};

// The layout of the substream of `cells` when it starts at position `sheetPos` of the
// workbook stream.
SheetLayout layoutWorksheet(const SheetCells& cells, std::size_t sheetPos);

// Writes the substream (BOF to EOF, with every record the worksheet grammar requires)
// as layoutWorksheet laid it out. False when the sink refused a piece.
bool writeWorksheet(const SheetCells& cells, const SheetLayout& layout, const ByteSink& sink);

}  // namespace ixan
