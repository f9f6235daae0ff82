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

// Size in bytes of the worksheet substream of `cells`.
std::size_t worksheetSize(const SheetCells& cells);

// Writes the substream (BOF to EOF, with every record the worksheet grammar requires)
// for a sheet that starts at position `sheetPos` of the workbook stream. False when the
// sink refused a piece.
bool writeWorksheet(const SheetCells& cells, std::size_t sheetPos, const ByteSink& sink);

}  // namespace ixan
