/*
 * Checks the CSV line writer on rows that carry text only in their first field. It covers the
 * names parseCsvEncoding accepts, the bytes a text becomes in each encoding with the count of
 * replaced characters, and the apostrophe put before texts a spreadsheet would evaluate. Each case
 * builds its line through lineOf and compares it with the quoted field followed by kEmptyRest.
 */
#include <gtest/gtest.h>

#include <string>

#include "export/csv_line.h"

namespace ixan::exporttool {
namespace {

std::string lineOf(const std::string& text, CsvEncoding encoding, std::size_t& replaced) {
    // Only the first of the eight fields carries the text; the rest stay empty, so the line always
    // ends with kEmptyRest.
    EventRow row{text, "", "", "", "", "", "", ""};
    std::string line;
    appendCsvLine(row, encoding, line, replaced);
    return line;
}

// Compares as hex, so a failing case shows which byte differs instead of unprintable characters.
std::string hex(const std::string& bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

// Seven empty quoted fields, with every field closed by ';', then the newline.
const std::string kEmptyRest = ";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\n";

TEST(CsvEncoding, NamesOfTheSetting) {
    const struct {
        const char* name;
        std::optional<CsvEncoding> expected;
    } cases[] = {
        {"", CsvEncoding::Utf8Bom},
        {"utf8-bom", CsvEncoding::Utf8Bom},
        {"UTF-8-BOM", CsvEncoding::Utf8Bom},
        {"utf8", CsvEncoding::Utf8},
        {"UTF-8", CsvEncoding::Utf8},
        {"windows-1252", CsvEncoding::Windows1252},
        {"CP1252", CsvEncoding::Windows1252},
        {"latin1", std::nullopt},
        {"utf16", std::nullopt},
        {" utf8", std::nullopt},
    };
    // The empty name maps to the default Utf8Bom. Names match regardless of letter case but are
    // not trimmed, so " utf8" fails.
    for (const auto& c : cases) {
        EXPECT_EQ(parseCsvEncoding(c.name), c.expected) << "'" << c.name << "'";
    }
    // Each encoding's own name must parse back to that encoding.
    for (CsvEncoding e : {CsvEncoding::Utf8Bom, CsvEncoding::Utf8, CsvEncoding::Windows1252}) {
        EXPECT_EQ(parseCsvEncoding(csvEncodingName(e)), e) << csvEncodingName(e);
    }
    // Only Utf8Bom writes a preamble.
    EXPECT_EQ(csvFilePreamble(CsvEncoding::Utf8Bom), "\xEF\xBB\xBF");
    EXPECT_EQ(csvFilePreamble(CsvEncoding::Utf8), "");
    EXPECT_EQ(csvFilePreamble(CsvEncoding::Windows1252), "");
}

// The bytes of one text in each encoding; characters Windows-1252 does not hold (and
// invalid UTF-8) become "?" and are counted.
TEST(CsvEncoding, BytesOfATextInEachEncoding) {
    // Expected literals such as "S\xC3\xBC" "d" are split because a hex escape would swallow a
    // following hex digit such as d.
    const struct {
        const char* label;
        std::string text;
        CsvEncoding encoding;
        std::string expected;  // the field's bytes inside its quotes
        std::size_t replaced;
    } cases[] = {
        {"umlauts, UTF-8", "Tür Süd ß", CsvEncoding::Utf8,
         "T\xC3\xBCr S\xC3\xBC"
         "d \xC3\x9F",
         0},
        {"umlauts, with mark", "Tür", CsvEncoding::Utf8Bom, "T\xC3\xBCr", 0},
        {"umlauts, 1252", "Tür Süd ß", CsvEncoding::Windows1252,
         "T\xFCr S\xFC"
         "d \xDF",
         0},
        {"euro and quotes, 1252", "5 € „x“ – ‰", CsvEncoding::Windows1252,
         "5 \x80 \x84x\x93 \x96 \x89", 0},
        {"Latin-1 letters, 1252", "Ça él ÿ", CsvEncoding::Windows1252,
         "\xC7"
         "a \xE9l \xFF",
         0},
        {"beyond 1252", "Łódź 😀", CsvEncoding::Windows1252,
         "?\xF3"
         "d? ?",
         3},
        {"invalid UTF-8, 1252",
         "a\xFF"
         "b\xC3",
         CsvEncoding::Windows1252, "a?b?", 2},
        {"invalid UTF-8 passes in UTF-8",
         "a\xFF"
         "b",
         CsvEncoding::Utf8,
         "a\xFF"
         "b",
         0},
        {"non-BMP in UTF-8", "😀", CsvEncoding::Utf8Bom, "\xF0\x9F\x98\x80", 0},
        {"quote doubled, 1252", "ä\"b", CsvEncoding::Windows1252, "\xE4\"\"b", 0},
    };
    for (const auto& c : cases) {
        std::size_t replaced = 0;
        const std::string line = lineOf(c.text, c.encoding, replaced);
        const std::string expected = "\"" + c.expected + "\"" + kEmptyRest;
        EXPECT_EQ(hex(line), hex(expected)) << c.label;
        // The beyond-1252 case counts 3: Ł, ź and the emoji. Invalid UTF-8 is replaced only for
        // Windows-1252 and passes unchanged through UTF-8.
        EXPECT_EQ(replaced, c.replaced) << c.label;
    }
}

// Texts a spreadsheet would evaluate get an apostrophe in front, so they show as text;
// dashes alone and everything else stay as they are.
TEST(CsvFormula, TextsThatWouldBeFormulasGetAnApostrophe) {
    // A leading =, +, @, tab or CR gets the prefix, and so does a '-' unless the text is dashes
    // only. A lone or repeated dash, a leading space, an empty text and one already starting with
    // an apostrophe stay as they are. Quotes are doubled after the prefix is added.
    const struct {
        std::string text;
        std::string written;  // inside the field's quotes
    } cases[] = {
        {"=1+1", "'=1+1"},
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"\"http://x\"\")"},
        {"+49 30 1234", "'+49 30 1234"},
        {"+", "'+"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=2+2", "'\t=2+2"},
        {"\r=2+2", "'\r=2+2"},
        {"-1+1", "'-1+1"},
        {"-A1", "'-A1"},
        {"--1", "'--1"},
        {"- Tür 3", "'- Tür 3"},
        // stay as they are
        {"-", "-"},
        {"---", "---"},
        {"--------", "--------"},
        {"a=1", "a=1"},
        {" =1+1", " =1+1"},
        {"Tür 1 - Süd", "Tür 1 - Süd"},
        {"", ""},
        {"'=1", "'=1"},
    };
    for (const auto& c : cases) {
        std::size_t replaced = 0;
        EXPECT_EQ(lineOf(c.text, CsvEncoding::Utf8, replaced), "\"" + c.written + "\"" + kEmptyRest)
            << "text '" << c.text << "'";
    }
}

}  // namespace
}  // namespace ixan::exporttool
