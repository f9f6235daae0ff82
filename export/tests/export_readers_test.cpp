// The written files as independent readers show them: .xlsx read back by openpyxl and by
// LibreOffice, CSV opened by LibreOffice the way Excel opens it (formulas evaluated).
// Each reader run takes seconds, so the cases are gathered into few files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <sstream>

#include "common/config.h"
#include "events/tests/event_store_fixture.h"
#include "export/export_run.h"
#include "export/tests/export_test_support.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

using ExportReaders = test::ExportDayTest;

EventRow rowWith(const std::string& text, int n) {
    return {"192.168.10.21",
            "2007-03-05 10:00:" + std::string(n < 10 ? "0" : "") + std::to_string(n),
            text,
            "Leser 1",
            "Fall " + std::to_string(n),
            text,
            std::to_string(1000 + n),
            "Karte"};
}

// Texts that trip XML writers, as openpyxl and LibreOffice show them (the types of the
// cells, all text, as openpyxl reads them).
TEST_F(ExportReaders, XlsxTextsReadBackAsWritten) {
    const std::string smile = "\xF0\x9F\x98\x80";
    const struct {
        std::string text;
        std::string shown;
    } texts[] = {
        {"Tür Süd Größe ÄÖÜ ß €", "Tür Süd Größe ÄÖÜ ß €"},
        {"Łódź " + smile + " 𝄞", "Łódź " + smile + " 𝄞"},
        {"=1+1", "=1+1"},
        {"_x0041_", "_x0041_"},
        {"  führende und folgende Leerzeichen  ", "  führende und folgende Leerzeichen  "},
        {"Zeile 1\nZeile 2", "Zeile 1\nZeile 2"},
        {"<b>&amp;\"'</b>", "<b>&amp;\"'</b>"},
        {"ungültig \xFF\xC3", "ungültig \xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string(33000, 'x'), std::string(32767, 'x')},
    };
    std::vector<EventRow> rows;
    std::vector<EventRow> shown;
    int n = 0;
    for (const auto& t : texts) {
        rows.push_back(rowWith(t.text, n));
        shown.push_back(rowWith(t.shown, n));
        ++n;
    }
    test::createDatabaseWithRows(db_, rows);
    const std::string path = dir_.file("texte.xlsx");
    const ExportRunResult result = exportDay(path);
    EXPECT_TRUE(result.written);
    EXPECT_TRUE(result.textsCut);
    EXPECT_EQ(messages_.shown, std::vector<std::string>{"Texte, die länger sind als eine Zelle "
                                                        "fasst (32767 Zeichen), wurden gekürzt."});
    EXPECT_EQ(test::checkXlsxWithOpenpyxl(path, test::sheetTable(shown), dir_), "");

    // LibreOffice converts the sheet to CSV (its own .xlsx would not carry "_x0041_" as
    // it stands).
    std::string error;
    const auto table = test::readXlsWithLibreOffice(path, dir_, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(table, test::sheetTable(shown));
}

// The largest .xlsx sheet: the title row and 1,048,575 events; the two events beyond it
// are counted and reported. Memory stays flat (see bench/export.sh).
TEST_F(ExportReaders, XlsxHoldsAFullSheetOf1048575Rows) {
    ASSERT_TRUE(ixan::test::createEventDatabase(db_));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(
            db,
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1048576) "
            "INSERT INTO Z_servicelog SELECT '192.168.10.' || (20 + i % 3), "
            "printf('2007-03-05 %02d:%02d:%02d', i / 3600 % 24, i / 60 % 60, i % 60), "
            "'Tür ' || (i % 7), 'Leser ' || (i % 4), 'Zutritt gewährt', 'Person ' || i, "
            "100000 + i, 'Karte' FROM n",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    const std::string path = dir_.file("voll.xlsx");
    const ExportRunResult result = exportDay(path);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.rowsRead, 1048577u);
    EXPECT_EQ(result.rowsNotWritten, 2u);
    EXPECT_EQ(messages_.shown,
              std::vector<std::string>{"Die Tabelle fasst höchstens 1048575 Zeilen: 2 Zeilen "
                                       "wurden nicht geschrieben. Größere Zeiträume passen in "
                                       "eine .csv-Datei."});

    // The expected rows straight from the database, in the order the export reads them.
    std::string expected;
    test::appendExpectedRow(expected, test::sheetTitles());
    {
        test::OpenedQuery q =
            test::queryDatabase(db_, std::string(kSelectDefault) +
                                         " WHERE Z_servicelog.Datum>=#03/05/2007 00:00:00# AND "
                                         "Z_servicelog.Datum<=#03/05/2007 23:59:59#;");
        ASSERT_TRUE(q.rows);
        std::vector<std::string> cells(8);
        const char* columns[] = {"IP",       "Datum",    "Tuername",     "Ausloeser",
                                 "Ereignis", "Benutzer", "Kartennummer", "Kartentyp"};
        for (std::size_t n = 0; n < 1048575 && !q.rows->atEnd(); ++n, (void)q.rows->next()) {
            for (int c = 0; c < 8; ++c) {
                EXPECT_TRUE(q.rows->getText(columns[c], cells[c]).ok());
            }
            test::appendExpectedRow(expected, cells);
        }
    }
    const std::string expectedFile = dir_.file("expected-rows");
    ixan::test::writeFile(expectedFile, expected);
    expected.clear();
    expected.shrink_to_fit();
    EXPECT_EQ(test::checkXlsxWithOpenpyxl(path, expectedFile), "");
}

// Opened the way Excel opens a CSV file (LibreOffice with formulas evaluated), texts that
// would be formulas come back as text, with the apostrophe that marks them; "---" and
// every other text as it stands.
TEST_F(ExportReaders, CsvFormulaTextsOpenAsText) {
    const char* texts[] = {"=1+1", "+1", "-1+1",       "@SUM(1;2)", "\t=2+2", "=HYPERLINK(\"x\")",
                           "---",  "-",  "Tür 1 - Süd"};
    std::vector<EventRow> rows;
    int n = 0;
    for (const char* text : texts) {
        rows.push_back(rowWith(text, n++));
    }
    test::createDatabaseWithRows(db_, rows);
    const std::string path = dir_.file("formeln.csv");
    ASSERT_TRUE(exportDay(path).written);
    // Semicolon, double quotes, UTF-8, from line 1, formulas evaluated.
    const std::string filter = "59,34,76,1,,0,false,true,false,false,false,-1,true";
    std::string error;
    const auto cells = test::readCellsWithLibreOffice(path, filter, dir_, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(cells.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string text = texts[r];
        const bool formulaLike = text[0] == '=' || text[0] == '+' || text[0] == '@' ||
                                 text[0] == '\t' ||
                                 (text[0] == '-' && text != "---" && text != "-");
        ASSERT_GE(cells[r].size(), 3u) << "row " << r;
        EXPECT_EQ(cells[r][2], "s:" + (formulaLike ? "'" + text : text)) << "text '" << text << "'";
    }

    // The reader does evaluate formulas: the same line without the apostrophe does not
    // come back as text.
    const std::string raw = dir_.file("roh.csv");
    ixan::test::writeFile(raw, "\"=1+1\";\"+1\";\"x\";\n");
    const auto rawCells = test::readCellsWithLibreOffice(raw, filter, dir_, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(rawCells.size(), 1u);
    EXPECT_EQ(rawCells[0][0], "f:=1+1");
    EXPECT_EQ(rawCells[0][1], "n:1");
}

// The bytes of each encoding, and LibreOffice opening each with the matching character
// set: umlauts and the euro sign come back, and the byte-order mark is not in a cell.
TEST_F(ExportReaders, CsvEncodingsOpenWithTheirCharacters) {
    test::createDatabaseWithRows(db_, {rowWith("Tür Süd 5 €", 1)});
    const struct {
        CsvEncoding encoding;
        const char* charset;  // LibreOffice's number of the character set
        std::string start;    // the file's first bytes
    } cases[] = {
        {CsvEncoding::Utf8Bom, "76", "\xEF\xBB\xBF\"192.168.10.21\";"},
        {CsvEncoding::Utf8, "76", "\"192.168.10.21\";"},
        {CsvEncoding::Windows1252, "1", "\"192.168.10.21\";"},
    };
    for (const auto& c : cases) {
        const std::string path =
            dir_.file(std::string("kodierung-") + csvEncodingName(c.encoding) + ".csv");
        ASSERT_TRUE(exportDay(path, nullptr, c.encoding).written) << csvEncodingName(c.encoding);
        const std::string bytes = ixan::test::readFile(path);
        EXPECT_EQ(bytes.substr(0, c.start.size()), c.start) << csvEncodingName(c.encoding);
        const std::string door = c.encoding == CsvEncoding::Windows1252 ? "T\xFCr S\xFC"
                                                                          "d 5 \x80"
                                                                        : "T\xC3\xBCr S\xC3\xBC"
                                                                          "d 5 \xE2\x82\xAC";
        EXPECT_NE(bytes.find(door), std::string::npos) << csvEncodingName(c.encoding);

        std::string error;
        const auto cells = test::readCellsWithLibreOffice(
            path, std::string("59,34,") + c.charset + ",1", dir_, error);
        ASSERT_EQ(error, "") << csvEncodingName(c.encoding);
        ASSERT_EQ(cells.size(), 1u) << csvEncodingName(c.encoding);
        ASSERT_GE(cells[0].size(), 3u);
        EXPECT_EQ(cells[0][0], "s:192.168.10.21") << csvEncodingName(c.encoding);
        EXPECT_EQ(cells[0][2], "s:Tür Süd 5 €") << csvEncodingName(c.encoding);
    }
}

}  // namespace
}  // namespace ixan::exporttool
