#include "export/xls/worksheet_writer.h"

#include <algorithm>

#include "export/xls/byte_buffer.h"
#include "export/xls/workbook_globals.h"

namespace ixan {
namespace {

constexpr std::uint16_t kIndex = 0x020B;
constexpr std::uint16_t kCalcMode = 0x000D;
constexpr std::uint16_t kCalcCount = 0x000C;
constexpr std::uint16_t kCalcRefMode = 0x000F;
constexpr std::uint16_t kCalcIter = 0x0011;
constexpr std::uint16_t kCalcDelta = 0x0010;
constexpr std::uint16_t kCalcSaveRecalc = 0x005F;
constexpr std::uint16_t kPrintRowCol = 0x002A;
constexpr std::uint16_t kPrintGrid = 0x002B;
constexpr std::uint16_t kGridSet = 0x0082;
constexpr std::uint16_t kGuts = 0x0080;
constexpr std::uint16_t kDefaultRowHeight = 0x0225;
constexpr std::uint16_t kWsBool = 0x0081;
constexpr std::uint16_t kHeader = 0x0014;
constexpr std::uint16_t kFooter = 0x0015;
constexpr std::uint16_t kHCenter = 0x0083;
constexpr std::uint16_t kVCenter = 0x0084;
constexpr std::uint16_t kSetup = 0x00A1;
constexpr std::uint16_t kDefColWidth = 0x0055;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kDbCell = 0x00D7;
constexpr std::uint16_t kWindow2 = 0x023E;

constexpr std::uint16_t kCellXf = 15;  // the first cell XF, right after the style XFs
constexpr std::size_t kRowsPerBlock = 32;
constexpr std::size_t kRowRecordSize = 20;
constexpr std::size_t kLabelSstRecordSize = 14;
constexpr std::size_t kDbCellFixedSize = 8;       // header and the offset of the first row
constexpr std::uint16_t kColumnWidth = 20 * 256;  // in 1/256 of a character
constexpr std::size_t kPieceBytes = 256 * 1024;

// 0.001, the largest change of an iteration, as a little-endian IEEE double.
constexpr std::uint8_t kCalcDeltaValue[8] = {0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F};

// What the INDEX and DIMENSIONS records need to know before the cells are written.
struct SheetExtent {
    std::size_t firstRow = 0;
    std::size_t endRow = 0;  // one past the last row with cells; 0 when there is none
    std::size_t endColumn = 0;
    std::size_t blocks = 0;  // row blocks with at least one cell
};

SheetExtent extentOf(const SheetCells& cells) {
    SheetExtent extent;
    std::size_t lastBlock = 0;
    for (std::size_t r = 0; r < cells.rowWidths.size(); ++r) {
        const std::size_t width = cells.rowWidths[r];
        if (width == 0) {
            continue;
        }
        if (extent.endRow == 0) {
            extent.firstRow = r;
        }
        if (extent.blocks == 0 || r / kRowsPerBlock != lastBlock) {
            ++extent.blocks;
            lastBlock = r / kRowsPerBlock;
        }
        extent.endRow = r + 1;
        extent.endColumn = std::max(extent.endColumn, width);
    }
    return extent;
}

void writeRow(Bytes& out, std::size_t row, std::size_t cells) {
    const std::size_t start = beginRecord(out, kRow);
    put16(out, static_cast<std::uint16_t>(row));
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(cells));
    put16(out, 0x00FF);  // default height, 12.75 pt
    put16(out, 0);
    put16(out, 0);
    put16(out, 0x0100);  // no outline, not hidden; reserved bit set
    put16(out, kCellXf);
    endRecord(out, start);
}

// The most frequent record, written in one piece.
void writeLabelSst(Bytes& out, std::size_t row, std::size_t column, std::uint32_t text) {
    const std::uint8_t record[14] = {
        kLabelSst & 0xFF,
        kLabelSst >> 8,
        10,
        0,
        static_cast<std::uint8_t>(row),
        static_cast<std::uint8_t>(row >> 8),
        static_cast<std::uint8_t>(column),
        static_cast<std::uint8_t>(column >> 8),
        kCellXf & 0xFF,
        kCellXf >> 8,
        static_cast<std::uint8_t>(text),
        static_cast<std::uint8_t>(text >> 8),
        static_cast<std::uint8_t>(text >> 16),
        static_cast<std::uint8_t>(text >> 24),
    };
    out.insert(out.end(), record, record + sizeof record);
}

// CALCMODE to WSBOOL, the sheet's own settings.
void writeSheetGlobals(Bytes& out) {
    writeRecord16(out, kCalcMode, 1);  // automatic
    writeRecord16(out, kCalcCount, 100);
    writeRecord16(out, kCalcRefMode, 1);  // A1 references
    writeRecord16(out, kCalcIter, 0);
    std::size_t start = beginRecord(out, kCalcDelta);
    out.insert(out.end(), kCalcDeltaValue, kCalcDeltaValue + sizeof kCalcDeltaValue);
    endRecord(out, start);
    writeRecord16(out, kCalcSaveRecalc, 1);
    writeRecord16(out, kPrintRowCol, 0);
    writeRecord16(out, kPrintGrid, 0);
    writeRecord16(out, kGridSet, 1);
    start = beginRecord(out, kGuts);
    for (int i = 0; i < 4; ++i) {
        put16(out, 0);  // no outline
    }
    endRecord(out, start);
    start = beginRecord(out, kDefaultRowHeight);
    put16(out, 0);
    put16(out, 0x00FF);  // 12.75 pt
    endRecord(out, start);
    writeRecord16(out, kWsBool, 0x04C1);  // outline symbols below and right, page breaks shown
}

// HEADER to SETUP: no header or footer, not centred, A4 portrait.
void writePageSetup(Bytes& out) {
    endRecord(out, beginRecord(out, kHeader));
    endRecord(out, beginRecord(out, kFooter));
    writeRecord16(out, kHCenter, 0);
    writeRecord16(out, kVCenter, 0);
    const std::size_t start = beginRecord(out, kSetup);
    put16(out, 9);       // A4
    put16(out, 100);     // scale in percent
    put16(out, 1);       // first page number
    put16(out, 1);       // fit to one page wide
    put16(out, 1);       // and one page high
    put16(out, 0x0002);  // portrait, down then over
    put16(out, 600);     // horizontal resolution
    put16(out, 600);     // vertical resolution
    static constexpr std::uint8_t kHalfInch[8] = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
    out.insert(out.end(), kHalfInch, kHalfInch + 8);  // header margin
    out.insert(out.end(), kHalfInch, kHalfInch + 8);  // footer margin
    put16(out, 1);                                    // copies
    endRecord(out, start);
}

// BOF to DIMENSIONS. Their sizes do not depend on the positions the INDEX record
// holds. Returns the offset in out of the DEFCOLWIDTH record.
std::size_t writeHead(Bytes& b, const SheetExtent& extent, const SheetLayout& layout) {
    writeBof(b, kBofWorksheet);

    std::size_t start = beginRecord(b, kIndex);
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(extent.firstRow));
    put32(b, static_cast<std::uint32_t>(extent.endRow));
    put32(b, layout.defColWidth);
    for (std::size_t block = 0; block < extent.blocks; ++block) {
        put32(b, block < layout.dbCells.size() ? layout.dbCells[block] : 0);
    }
    endRecord(b, start);

    writeSheetGlobals(b);
    writePageSetup(b);

    const std::size_t defColWidth = b.size();
    start = beginRecord(b, kDefColWidth);
    put16(b, 8);
    endRecord(b, start);

    if (extent.endColumn > 0) {
        start = beginRecord(b, kColInfo);
        put16(b, 0);
        put16(b, static_cast<std::uint16_t>(extent.endColumn - 1));
        put16(b, kColumnWidth);
        put16(b, kCellXf);
        put16(b, 0x0002);  // width set by the user
        put16(b, 0);
        endRecord(b, start);
    }

    start = beginRecord(b, kDimensions);
    put32(b, static_cast<std::uint32_t>(extent.firstRow));
    put32(b, static_cast<std::uint32_t>(extent.endRow));
    put16(b, 0);
    put16(b, static_cast<std::uint16_t>(extent.endColumn));
    put16(b, 0);
    endRecord(b, start);
    return defColWidth;
}

// WINDOW2 and EOF.
void writeTail(Bytes& b) {
    const std::size_t start = beginRecord(b, kWindow2);
    put16(b, 0x06B6);  // grid, headers, zeros, outline symbols shown; sheet selected
    put16(b, 0);       // top row
    put16(b, 0);       // left column
    put16(b, 0x40);    // header colour: automatic
    put16(b, 0);
    put16(b, 0);  // page break preview zoom: default
    put16(b, 0);  // normal view zoom: default
    put32(b, 0);
    endRecord(b, start);
    writeEof(b);
}

// The rows of one block: its ROW records, then the cells row by row, then the DBCELL.
void writeBlock(Bytes& b, const SheetCells& cells, std::size_t blockStart, std::size_t blockEnd,
                std::size_t& cell, std::vector<std::uint16_t>& cellOffsets) {
    const std::size_t firstRowRecord = b.size();
    for (std::size_t r = blockStart; r < blockEnd; ++r) {
        if (cells.rowWidths[r] > 0) {
            writeRow(b, r, cells.rowWidths[r]);
        }
    }
    cellOffsets.clear();
    std::size_t previous = firstRowRecord + kRowRecordSize;
    for (std::size_t r = blockStart; r < blockEnd; ++r) {
        const std::size_t width = cells.rowWidths[r];
        if (width == 0) {
            continue;
        }
        cellOffsets.push_back(static_cast<std::uint16_t>(b.size() - previous));
        previous = b.size();
        for (std::size_t c = 0; c < width; ++c) {
            writeLabelSst(b, r, c, cells.cellTexts[cell++]);
        }
    }
    const std::size_t dbCell = b.size();
    const std::size_t start = beginRecord(b, kDbCell);
    put32(b, static_cast<std::uint32_t>(dbCell - firstRowRecord));
    for (std::uint16_t offset : cellOffsets) {
        put16(b, offset);
    }
    endRecord(b, start);
}

// Rows with cells from blockStart up to blockEnd.
std::size_t rowsWithCells(const SheetCells& cells, std::size_t blockStart, std::size_t blockEnd) {
    std::size_t rows = 0;
    for (std::size_t r = blockStart; r < blockEnd; ++r) {
        rows += cells.rowWidths[r] > 0 ? 1 : 0;
    }
    return rows;
}

}  // namespace

SheetLayout layoutWorksheet(const SheetCells& cells, std::size_t sheetPos) {
    const SheetExtent extent = extentOf(cells);
    SheetLayout layout;
    layout.dbCells.assign(extent.blocks, 0);
    Bytes head;
    layout.defColWidth = static_cast<std::uint32_t>(sheetPos + writeHead(head, extent, layout));
    layout.dbCells.clear();
    std::size_t pos = sheetPos + head.size();
    const std::size_t sheetRows = cells.rowWidths.size();
    for (std::size_t blockStart = 0; blockStart < sheetRows; blockStart += kRowsPerBlock) {
        const std::size_t blockEnd = std::min(blockStart + kRowsPerBlock, sheetRows);
        const std::size_t rows = rowsWithCells(cells, blockStart, blockEnd);
        if (rows == 0) {
            continue;
        }
        std::size_t cellsInBlock = 0;
        for (std::size_t r = blockStart; r < blockEnd; ++r) {
            cellsInBlock += cells.rowWidths[r];
        }
        pos += rows * kRowRecordSize + cellsInBlock * kLabelSstRecordSize;
        layout.dbCells.push_back(static_cast<std::uint32_t>(pos));
        pos += kDbCellFixedSize + 2 * rows;
    }
    Bytes tail;
    writeTail(tail);
    layout.size = pos + tail.size() - sheetPos;
    return layout;
}

bool writeWorksheet(const SheetCells& cells, const SheetLayout& layout, const ByteSink& sink) {
    const SheetExtent extent = extentOf(cells);
    Bytes b;
    b.reserve(kPieceBytes + 64 * 1024);
    std::size_t flushed = 0;
    const auto flush = [&] {
        if (!sink(b)) {
            return false;
        }
        flushed += b.size();
        b.clear();
        return true;
    };
    writeHead(b, extent, layout);
    // Positions inside the sheet only matter as differences, so a block may start at any
    // offset of the buffer.
    const std::size_t sheetRows = cells.rowWidths.size();
    std::size_t cell = 0;
    std::vector<std::uint16_t> cellOffsets;
    for (std::size_t blockStart = 0; blockStart < sheetRows; blockStart += kRowsPerBlock) {
        const std::size_t blockEnd = std::min(blockStart + kRowsPerBlock, sheetRows);
        if (rowsWithCells(cells, blockStart, blockEnd) == 0) {
            continue;
        }
        writeBlock(b, cells, blockStart, blockEnd, cell, cellOffsets);
        if (b.size() >= kPieceBytes && !flush()) {
            return false;
        }
    }
    writeTail(b);
    // The INDEX record's positions are only right when the layout was.
    return flushed + b.size() == layout.size && flush();
}

}  // namespace ixan
