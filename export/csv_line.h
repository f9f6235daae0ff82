#pragma once
// The line of one event in the CSV export, and the settings that shape it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "events/event_row.h"

namespace ixan::exporttool {

// How the CSV file is encoded. The default, UTF-8 with a byte-order mark, is what both
// Excel and LibreOffice recognise as UTF-8 when they open the file.
enum class CsvEncoding { Utf8Bom, Utf8, Windows1252 };

// The [Global] key and the headless option that choose it.
inline constexpr const char* kCsvEncodingKey = "csv_encoding";

// "utf8-bom" (also the empty text), "utf8", "windows-1252" (also "cp1252"), in any
// letter case; nullopt for anything else.
std::optional<CsvEncoding> parseCsvEncoding(std::string_view name);

// "utf8-bom", "utf8" or "windows-1252".
const char* csvEncodingName(CsvEncoding encoding);

// The bytes a file of that encoding starts with (the byte-order mark, or nothing).
std::string_view csvFilePreamble(CsvEncoding encoding);

// True for a text that a spreadsheet would evaluate as a formula when it opens the
// file: one that starts with =, +, @, a tab or a carriage return, or with - unless it
// is made of dashes only ("---").
bool looksLikeFormula(std::string_view text);

// Appends "t1";"t2";"t3";"t4";"t5";"t6";"t7";"t8"; and a line feed to line: every double
// quote inside a text doubled, a text that looks like a formula preceded by an
// apostrophe (so that it shows as text), each text in the encoding. For Windows-1252
// a character it does not hold (and invalid UTF-8) is written as "?" and counted in
// replaced; the UTF-8 encodings pass the texts through byte for byte.
void appendCsvLine(const EventRow& row, CsvEncoding encoding, std::string& line,
                   std::size_t& replaced);

}  // namespace ixan::exporttool
