/*
 * Checks the exporter's date handling. exportStatement appends a whole-day Datum range to a
 * select, using the literal style of the connection it is given. isValidDate tells which calendar
 * days exist. exportEvents refuses a reversed or impossible range and reports it as a message. The
 * table-driven tests loop over every case and tag each failed expectation with that case's text,
 * so one run reports every mismatch instead of stopping at the first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "events/dataaccess/sqlite_connection.h"
#include "export/export_run.h"
#include "export/tests/export_test_support.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

// One statement check: select and the inclusive day range go in, expected is the complete
// statement exportStatement must return, and what labels the case in the failure output.
struct StatementCase {
    const char* what;
    std::string select;
    ExportDate from;
    ExportDate to;
    std::string expected;
};

TEST(ExportStatement, FiltersWholeDaysInTheDialectOfTheConnection) {
    // An in-memory SQLite connection only lends its dialect here; no table is created, because
    // only the returned text is compared.
    const std::unique_ptr<SqliteConnection> sqlite = SqliteConnection::openMemory();
    ASSERT_NE(sqlite, nullptr);
    // The upper bound is the last microsecond of the to day, so 2007-03-05 to 2007-03-09 covers
    // five whole days, and a single day runs from 00:00:00 to 23:59:59.999999 of that date.
    const StatementCase cases[] = {
        {"a range of days",
         kSelectDefault,
         {2007, 3, 5},
         {2007, 3, 9},
         "SELECT * FROM Z_servicelog WHERE Z_servicelog.Datum>='2007-03-05 00:00:00' AND "
         "Z_servicelog.Datum<='2007-03-09 23:59:59.999999';"},
        {"start and end on the same day",
         kSelectDefault,
         {2007, 3, 5},
         {2007, 3, 5},
         "SELECT * FROM Z_servicelog WHERE Z_servicelog.Datum>='2007-03-05 00:00:00' AND "
         "Z_servicelog.Datum<='2007-03-05 23:59:59.999999';"},
        {"days and months below ten with a leading zero",
         kSelectDefault,
         {2007, 1, 2},
         {2007, 12, 31},
         "SELECT * FROM Z_servicelog WHERE Z_servicelog.Datum>='2007-01-02 00:00:00' AND "
         "Z_servicelog.Datum<='2007-12-31 23:59:59.999999';"},
        {"a configured select goes in front as it stands",
         "SELECT IP, Datum FROM Z_servicelog",
         {2024, 2, 29},
         {2024, 3, 1},
         "SELECT IP, Datum FROM Z_servicelog WHERE Z_servicelog.Datum>='2024-02-29 00:00:00' AND "
         "Z_servicelog.Datum<='2024-03-01 23:59:59.999999';"},
    };
    // Every case is checked even after a failure; the streamed what names the case that differed.
    for (const StatementCase& c : cases) {
        EXPECT_EQ(exportStatement(c.select, c.from, c.to, *sqlite), c.expected) << c.what;
    }
}

TEST(ExportStatement, KnowsWhichDaysExist) {
    const struct {
        ExportDate date;
        bool valid;
    } cases[] = {
        {{2007, 2, 28}, true},  {{2007, 2, 29}, false}, {{2007, 2, 30}, false},
        {{2024, 2, 29}, true},  {{1900, 2, 29}, false}, {{2000, 2, 29}, true},
        {{2007, 4, 31}, false}, {{2007, 12, 31}, true}, {{2007, 13, 1}, false},
        {{2007, 0, 1}, false},  {{2007, 1, 0}, false},  {{0, 1, 1}, false},
        {{9999, 12, 31}, true}, {{10000, 1, 1}, false},
    };
    for (const auto& c : cases) {
        // The date is printed as numbers so a failure names the exact day that was judged wrongly.
        EXPECT_EQ(isValidDate(c.date), c.valid)
            << c.date.year << "-" << c.date.month << "-" << c.date.day;
    }
}

// A range that ends before it starts holds no events: warned and not written, and the
// database is not even opened.
TEST(ExportRun, StartAfterEndWarnsAndWritesNothing) {
    ixan::test::TempDir dir;
    const std::string target = dir.file("out.csv");
    // The target is filled beforehand so the test can prove that the refused run leaves it as it
    // was.
    ixan::test::writeFile(target, "old");
    test::RecordingMessages messages;
    std::ostringstream out;
    ExportRequest request;
    request.settings = defaultGlobalSettings(ConfigReader::Export);
    request.from = {2007, 3, 10};
    request.to = {2007, 3, 9};
    request.path = target;
    const ActivityLog log;
    // The reversed range (10 March to 9 March) must stop the run before the database is reached,
    // as the empty printed output confirms.
    const ExportRunResult result = exportEvents(request, messages, log, out);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(messages.shown,
              std::vector<std::string>{"Das Startdatum darf nicht nach dem Enddatum liegen."});
    EXPECT_EQ(out.str(), "");  // no connection string: nothing was connected
    EXPECT_EQ(ixan::test::readFile(target), "old");
}

// The path lies in a folder that does not exist, so written would be false either way; only the
// shown message proves that the impossible day 30 February itself stopped the run.
TEST(ExportRun, AnInvalidDateIsRefused) {
    test::RecordingMessages messages;
    std::ostringstream out;
    ExportRequest request;
    request.from = {2007, 2, 30};
    request.to = {2007, 3, 9};
    request.path = "/nonexistent/out.csv";
    const ActivityLog log;
    EXPECT_FALSE(exportEvents(request, messages, log, out).written);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Das gewählte Datum ist ungültig."});
}

}  // namespace
}  // namespace ixan::exporttool
