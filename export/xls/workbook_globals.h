#pragma once
// The records of the workbook globals substream up to the string table, and the
// record helpers both substreams use.

#include <cstddef>
#include <cstdint>
#include <string>

#include "export/xls/byte_buffer.h"

namespace ixan {

inline constexpr std::uint16_t kBofGlobals = 0x0005;
inline constexpr std::uint16_t kBofWorksheet = 0x0010;

void writeBof(Bytes& out, std::uint16_t type);
void writeEof(Bytes& out);
// A record whose data is one 16-bit value.
void writeRecord16(Bytes& out, std::uint16_t id, std::uint16_t value);

// Empty when Excel accepts `name` as a sheet name, otherwise why not; `units` receives
// the name in UTF-16.
std::string validateSheetName(const std::string& name, std::u16string& units);

// Appends BOF to COUNTRY: every record the globals grammar requires before the string
// table, in its order (interface, protection, window, fonts, number formats, XFs,
// style, the one BOUNDSHEET). `sheetPosField` receives the position in `out` of the
// BOUNDSHEET's stream position of the sheet, which the caller fills in.
void writeGlobalsHead(Bytes& out, const std::u16string& sheetName, std::size_t& sheetPosField);

}  // namespace ixan
