/*
 * Builds one CSV line per event. Each of the eight fields is put in double quotes with any inner
 * quotes doubled, and ends with a semicolon. Texts that look like spreadsheet formulas get a
 * leading apostrophe. Output is UTF-8 copied unchanged or is recoded to Windows-1252, where each
 * character with no byte becomes '?' and is counted. parseCsvEncoding and csvEncodingName map
 * option texts to encodings and back, and csvFilePreamble gives the bytes a file starts with.
 */
#include "export/csv_line.h"

#include <array>

#include "common/utf8.h"
#include "events/dataaccess/ascii_case.h"

namespace ixan::exporttool {
namespace {

// Unicode characters of the bytes 0x80 to 0x9F in Windows-1252 (0 where it has none);
// the other bytes stand for the Latin-1 character of the same number.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a character; 0 when it has none.
unsigned char windows1252Byte(char32_t c) {
    // ASCII and 0xA0 to 0xFF keep their number as the byte; only 0x80 to 0x9F need the table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<unsigned char>(c);
    }
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
        if (kWindows1252High[i] != 0 && kWindows1252High[i] == c) {
            // Entry i of the table stands for byte 0x80 + i.
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return 0;
}

void appendEncoded(std::string_view text, CsvEncoding encoding, std::string& line,
                   std::size_t& replaced) {
    // Both UTF-8 encodings copy the bytes as they are, invalid sequences included.
    if (encoding != CsvEncoding::Windows1252) {
        line.append(text.data(), text.size());
        return;
    }
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            line += static_cast<char>(byte);
            ++pos;
            continue;
        }
        // In this branch pos moves on only through decodeUtf8.
        const unsigned char mapped = windows1252Byte(decodeUtf8(text, pos));
        // A character with no Windows-1252 byte becomes '?' and is counted in replaced.
        if (mapped == 0) {
            line += '?';
            ++replaced;
        } else {
            line += static_cast<char>(mapped);
        }
    }
}

void appendField(std::string_view text, CsvEncoding encoding, std::string& line,
                 std::size_t& replaced) {
    line += '"';
    // The apostrophe goes inside the opening quote: =1+1 is written as "'=1+1";
    if (looksLikeFormula(text)) {
        line += '\'';
    }
    // Each pass writes the text up to and including a quote, then one more quote, so a"b becomes
    // "a""b".
    for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos;) {
        appendEncoded(text.substr(0, quote + 1), encoding, line, replaced);
        line += '"';
        text.remove_prefix(quote + 1);
    }
    appendEncoded(text, encoding, line, replaced);
    // Every field, the last one included, ends with a semicolon after its closing quote.
    line += "\";";
}

}  // namespace

std::optional<CsvEncoding> parseCsvEncoding(std::string_view name) {
    // An empty name selects Utf8Bom, which makes it the default; matching ignores ASCII case, so
    // UTF-8 parses as well.
    if (name.empty() || equalsIgnoreAsciiCase(name, "utf8-bom") ||
        equalsIgnoreAsciiCase(name, "utf-8-bom")) {
        return CsvEncoding::Utf8Bom;
    }
    if (equalsIgnoreAsciiCase(name, "utf8") || equalsIgnoreAsciiCase(name, "utf-8")) {
        return CsvEncoding::Utf8;
    }
    if (equalsIgnoreAsciiCase(name, "windows-1252") || equalsIgnoreAsciiCase(name, "cp1252")) {
        return CsvEncoding::Windows1252;
    }
    return std::nullopt;
}

const char* csvEncodingName(CsvEncoding encoding) {
    switch (encoding) {
        case CsvEncoding::Utf8:
            return "utf8";
        case CsvEncoding::Windows1252:
            return "windows-1252";
        case CsvEncoding::Utf8Bom:
            break;
    }
    return "utf8-bom";
}

// Only Utf8Bom has a preamble; the other encodings start the file with nothing.
std::string_view csvFilePreamble(CsvEncoding encoding) {
    return encoding == CsvEncoding::Utf8Bom ? std::string_view("\xEF\xBB\xBF") : std::string_view();
}

bool looksLikeFormula(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    switch (text.front()) {
        case '=':
        case '+':
        case '@':
        case '\t':
        case '\r':
            return true;
        case '-':
            // A text made only of dashes, such as "---", is not treated as a formula, while "-1"
            // is.
            return text.find_first_not_of('-') != std::string_view::npos;
        default:
            return false;
    }
}

void appendCsvLine(const EventRow& row, CsvEncoding encoding, std::string& line,
                   std::size_t& replaced) {
    for (const std::string* text :
         {&row.IP, &row.Datum, &row.Tuername, &row.Ausloeser, &row.Ereignis, &row.Benutzer,
          &row.Kartennummer, &row.Kartentyp}) {
        appendField(*text, encoding, line, replaced);
    }
    // Each line ends with a bare LF.
    line += '\n';
}

}  // namespace ixan::exporttool
