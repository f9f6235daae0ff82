/*
 * Tests the spreadsheet connection: rows go in through SQL inserts into Z_servicelog and reach the
 * .xls workbook only when the connection is closed or destroyed. openSheet opens the target and
 * creates the table with kCreateSheetStatement before any insert; close returns a DbCloseResult
 * with status, rowsNotWritten and notes. test::checkXlsWithXlrd reads the workbook back and
 * returns an empty string when it matches the expected table.
 */
#include "export/spreadsheet_connection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/export_writers.h"
#include "export/tests/export_test_support.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

using ixan::test::TempDir;
using Table = std::vector<std::vector<std::string>>;

// The header row the workbook must start with; every inserted row carries eight values to match.
const std::vector<std::string> kTitles = {"Adresse IXAN", "Datum/Zeit", "Türname", "Auslöser",
                                          "Ereignis",     "Name",       "Merkmal", "Zugangsmodul"};

// Values are pasted between single quotes unescaped, so callers must double apostrophes
// themselves; {"a","b"} gives "INSERT INTO Z_servicelog VALUES ('a','b');".
std::string insertRow(const std::vector<std::string>& values) {
    std::string sql = "INSERT INTO Z_servicelog VALUES (";
    for (std::size_t i = 0; i < values.size(); ++i) {
        sql += (i ? ",'" : "'") + values[i] + "'";
    }
    return sql + ");";
}

// The target at path, opened, with the sheet's table created; nullptr after a failure.
std::unique_ptr<Connection> openSheet(const std::string& path) {
    OpenResult opened = openSpreadsheetConnection(path);
    if (!opened.status.ok()) {
        // ASSERT macros only work in void functions, so the helper records the failure and returns
        // nullptr for the caller to assert on.
        ADD_FAILURE() << "open " << path << ": " << opened.status.message();
        return nullptr;
    }
    if (StatementResult created = opened.connection->execute(kCreateSheetStatement);
        !created.ok()) {
        ADD_FAILURE() << "create: " << created.message();
        return nullptr;
    }
    return std::move(opened.connection);
}

TEST(SpreadsheetDriver, PrintsTheExcelConnectionString) {
    // The exact string is pinned: the path is quoted in CREATE_DB but stands unquoted in DBQ,
    // semicolon and umlaut included.
    EXPECT_EQ(
        spreadsheetConnectionString("/home/op/Export März; Teil 1.xls"),
        "DRIVER={MICROSOFT EXCEL DRIVER (*.XLS)};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;"
        "CREATE_DB=\"/home/op/Export März; Teil 1.xls\";DBQ=/home/op/Export März; Teil 1.xls");
}

TEST(SpreadsheetDriver, WritesTheTableAsAWorkbookOnClose) {
    TempDir dir;
    // A semicolon in the name is no trouble: the driver is opened by the path itself.
    const std::string path = dir.file("Export März; Teil 1.xls");
    const std::unique_ptr<Connection> sheet = openSheet(path);
    ASSERT_NE(sheet, nullptr);
    Connection& db = *sheet;
    ASSERT_TRUE(db.execute("DELETE FROM Z_servicelog").ok());
    ASSERT_TRUE(db.execute(insertRow({"10.0.0.2", "2007-03-05 10:00:00", "Tür", "Karte", "Zutritt",
                                      "Müller", "4711", "Leser"}))
                    .ok());
    // Empty values must come back as empty cells in the same columns.
    ASSERT_TRUE(
        db.execute(insertRow({"10.0.0.1", "2007-03-04 09:00:00", "", "", "", "", "", ""})).ok());
    // The event database's statement names columns the sheet does not have.
    StatementResult named = db.execute(
        "INSERT INTO Z_servicelog (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,"
        "Kartentyp) VALUES ('a','b','c','d','e','f','g','h');");
    EXPECT_FALSE(named.ok());
    // The refusal must name the first column the sheet lacks.
    EXPECT_NE(named.message().find("no column named IP"), std::string::npos) << named.message();
    // An apostrophe that is not doubled ends the literal early.
    EXPECT_FALSE(
        db.execute(insertRow({"O'Neill", "2007-03-05 10:00:00", "", "", "", "", "", ""})).ok());
    ASSERT_TRUE(db.execute(insertRow({"10.0.0.3", "2007-03-06 08:00:00", "a;b", "\"q\"", "it''s",
                                      "x", "y", "z"}))
                    .ok());
    // Nothing is on disk before close.
    EXPECT_FALSE(std::filesystem::exists(path));

    DbCloseResult closed = db.close();
    EXPECT_TRUE(closed.status.ok()) << closed.status.message();
    // Three rows are far under the sheet limit, so none are dropped.
    EXPECT_EQ(closed.rowsNotWritten, 0u);
    ASSERT_TRUE(std::filesystem::exists(path));
    const Table expected = {
        kTitles,
        {"10.0.0.2", "2007-03-05 10:00:00", "Tür", "Karte", "Zutritt", "Müller", "4711", "Leser"},
        {"10.0.0.1", "2007-03-04 09:00:00", "", "", "", "", "", ""},
        {"10.0.0.3", "2007-03-06 08:00:00", "a;b", "\"q\"", "it's", "x", "y", "z"},
    };
    // The doubled apostrophe is read back as a single one, and semicolons and quotes arrive as
    // typed.
    EXPECT_EQ(test::checkXlsWithXlrd(path, expected, dir), "");
    // A second close must still report success.
    EXPECT_TRUE(db.close().status.ok());
}

// The rows leave the engine for the workbook every few statements: across those moves
// every row arrives once, in the order of its insert, also with transactions asked for.
TEST(SpreadsheetDriver, EveryRowArrivesOnceInOrder) {
    TempDir dir;
    const std::string path = dir.file("many.xls");
    const std::unique_ptr<Connection> sheet = openSheet(path);
    ASSERT_NE(sheet, nullptr);
    Connection& db = *sheet;
    Table expected = {kTitles};
    // Rows 300 to 699 are inserted inside a transaction, so the check covers rows written before,
    // inside and after it.
    for (int i = 0; i < 1000; ++i) {
        if (i == 300) {
            ASSERT_TRUE(db.beginTransaction().ok());
        }
        if (i == 700) {
            ASSERT_TRUE(db.commit().ok());
        }
        const std::vector<std::string> row = {std::to_string(i), "d", "", "", "", "", "", ""};
        ASSERT_TRUE(db.execute(insertRow(row)).ok()) << i;
        expected.push_back(row);
    }
    const DbCloseResult closed = db.close();
    ASSERT_TRUE(closed.status.ok()) << closed.status.message();
    EXPECT_EQ(test::checkXlsWithXlrd(path, expected, dir), "");
}

TEST(SpreadsheetDriver, DestroyingTheConnectionAlsoWritesTheWorkbook) {
    TempDir dir;
    const std::string path = dir.file("a.xls");
    // The temporary unique_ptr dies at the end of this statement, so the workbook holds the title
    // row only.
    ASSERT_NE(openSheet(path), nullptr);  // destroyed at once
    EXPECT_EQ(test::checkXlsWithXlrd(path, {kTitles}, dir), "");
}

TEST(SpreadsheetDriver, StatementsReachNoOtherFile) {
    TempDir dir;
    OpenResult opened = openSpreadsheetConnection(dir.file("a.xls"));
    ASSERT_TRUE(opened.status.ok()) << opened.status.message();
    // The attach is refused and, as the next check shows, creates no file beside the target.
    EXPECT_FALSE(
        opened.connection->execute("ATTACH DATABASE '" + dir.file("x.db") + "' AS x").ok());
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.db")));
}

TEST(SpreadsheetDriver, TargetThatCannotBeWrittenIsAFailedConnect) {
    TempDir dir;
    // Three unwritable targets: a missing folder, a folder itself and an empty path; each must
    // fail at open with a message containing its fragment.
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {dir.file("no/such/folder/a.xls"), "does not exist"},
        {dir.path(), "is a folder"},
        {"", "no target file named"},
    };
    for (const Case& c : cases) {
        OpenResult opened = openSpreadsheetConnection(c.path);
        EXPECT_FALSE(opened.status.ok()) << c.path;
        EXPECT_NE(opened.status.message().find(c.message), std::string::npos)
            << "path: " << c.path << "\nexpected: " << c.message
            << "\nmessage: " << opened.status.message();
    }
}

TEST(SpreadsheetDriver, WithoutTheTableNothingIsWrittenAndAnOldFileStays) {
    TempDir dir;
    const std::string path = dir.file("old.xls");
    ixan::test::writeFile(path, "old contents");
    OpenResult opened = openSpreadsheetConnection(path);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message();
    // The malformed create leaves the connection without the table.
    EXPECT_FALSE(opened.connection->execute("CREATE TABLE Z_servicelog (").ok());
    DbCloseResult closed = opened.connection->close();
    // Close fails for want of the table and the old file's contents stay untouched.
    EXPECT_FALSE(closed.status.ok());
    EXPECT_NE(closed.status.message().find("no table Z_servicelog"), std::string::npos)
        << closed.status.message();
    EXPECT_EQ(ixan::test::readFile(path), "old contents");
}

TEST(SpreadsheetDriver, RowsBeyondTheSheetLimitAreCounted) {
    TempDir dir;
    const std::string path = dir.file("big.xls");
    const std::unique_ptr<Connection> sheet = openSheet(path);
    ASSERT_NE(sheet, nullptr);
    Connection& db = *sheet;
    // An .xls sheet holds 65536 rows and the title row takes one, so 65535 data rows fit and these
    // 3 are counted.
    const std::size_t rows = 65535 + 3;
    for (std::size_t i = 0; i < rows; ++i) {
        ASSERT_TRUE(db.execute(insertRow({std::to_string(i), "d", "", "", "", "", "", ""})).ok());
    }
    DbCloseResult closed = db.close();
    EXPECT_TRUE(closed.status.ok()) << closed.status.message();
    EXPECT_EQ(closed.rowsNotWritten, 3u);
    // Dropped rows must also leave a note for the operator.
    EXPECT_FALSE(closed.notes.empty());
    ASSERT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace ixan::exporttool
