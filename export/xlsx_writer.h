#pragma once
// The .xlsx workbook for large ranges: one sheet Z_servicelog with the title row and up
// to 1,048,575 events, written by libxlsxwriter in its constant-memory mode (each row
// goes to a temporary file as soon as the next one starts), so memory stays flat in
// rows. writeXlsx itself is declared with the other writers (export_writers.h).

#include <cstddef>
#include <string>
#include <string_view>

namespace ixan::exporttool {

// Data rows a sheet holds below its title row.
inline constexpr std::size_t kXlsxMaxDataRows = 1048575;
// Excel's limit for the text of one cell, in UTF-16 code units.
inline constexpr std::size_t kXlsxMaxCellChars = 32767;

// The text of a cell as libxlsxwriter takes it: invalid UTF-8 as U+FFFD, characters
// that XML cannot carry (control characters but tab, line feed and carriage return;
// U+FFFE, U+FFFF) escaped as _xHHHH_, and a text that already reads like such an
// escape protected by escaping its underscore (_x005F_), so that readers show the text
// as it was. Cut to the cell limit without splitting a character or an escape; true
// when it was cut.
bool prepareXlsxText(std::string_view text, std::string& out);

}  // namespace ixan::exporttool
