/*
 * Tests the export from end to end. A simulator process serves two devices, and pollwerk's debug
 * run stores their events into the embedded database or a PostgreSQL table. exportEvents, or the
 * ixan-export program, then writes CSV and XLS files for a range of days. Expected rows come from
 * the simulator printing each device's events with the same count and seed, filtered by day.
 * writeConfig must run before pollwerkDebug and exportDays, because both read the registry and
 * configuration files it writes; results are compared in storage order for the embedded database
 * and sorted for PostgreSQL.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "common/config.h"
#include "events/dataaccess/connection.h"
#include "events/event_texts.h"
#include "events/insert_statement.h"
#include "events/tests/event_store_fixture.h"
#include "events/tests/pg_test_table.h"
#include "events/tests/stored_rows.h"
#include "export/export_run.h"
#include "export/tests/export_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

// Two devices; with this seed each log runs from 4 March 2024 into 6 March 2024, so a
// range of days cuts the data at both ends.
constexpr int kEvents = 1200;
// The same count and seed go to the serving simulator and to each printing run, so the printed
// rows are the ones the devices serve.
constexpr int kSeed = 7;

// Appended to "INSERT INTO <table>" to form pollwerk's insert statement, with one %s placeholder
// for each of the eight columns.
const std::string kPollwerkColumns =
    " (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,Kartentyp)"
    " VALUES (%s,%s,%s,%s,%s,%s,%s,%s);";

// The events of a device as pollwerk stores them, in log order.
std::vector<EventRow> deviceRows(int deviceIndex) {
    // One simulator run per device index, printing the events without serving them.
    const auto printed =
        ixan::test::runSim({"--print-events", "--events", std::to_string(kEvents), "--seed",
                            std::to_string(kSeed), "--device-index", std::to_string(deviceIndex)});
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    return ixan::test::decodePrintedEvents(printed.out);
}

// The stored events of the days from..to (YYYY-MM-DD), in storage order.
std::vector<EventRow> rowsOfDays(const std::vector<EventRow>& all, const std::string& from,
                                 const std::string& to) {
    std::vector<EventRow> picked;
    for (const EventRow& r : all) {
        // The first ten characters of Datum are the day, and YYYY-MM-DD text sorts like dates;
        // "2024-03-05 13:00:00" counts for 2024-03-05.
        const std::string day = r.Datum.substr(0, 10);
        if (day >= from && day <= to) {
            picked.push_back(r);
        }
    }
    return picked;
}

std::vector<EventRow> sortedRows(std::vector<EventRow> rows) {
    // Sorting by the joined row text lets two row sets be compared whatever order they came in.
    std::sort(rows.begin(), rows.end(), [](const EventRow& a, const EventRow& b) {
        return test::joinRow(a) < test::joinRow(b);
    });
    return rows;
}

// "" when the texts agree, else the first line that differs.
std::string firstDifference(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return "";
    }
    std::istringstream a(actual), e(expected);
    std::string la, le;
    // Stops at the first differing line or when either text ends; an extra line in actual is
    // reported against "<end>" on the expected side.
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, la));
        const bool moreE = static_cast<bool>(std::getline(e, le));
        if (!moreA || !moreE || la != le) {
            return "line " + std::to_string(line) + "\nexpected: " + (moreE ? le : "<end>") +
                   "\nactual:   " + (moreA ? la : "<end>");
        }
    }
}

// The stored rows of the days in the order the embedded database delivers them for the
// export's filter (the statement has no ORDER BY).
std::vector<EventRow> storedRowsOfDays(const std::string& db, const std::string& from,
                                       const std::string& to) {
    // The same bounds as the export's filter, both inclusive: from 00:00:00 of the first day to
    // 23:59:59 of the last.
    auto q =
        test::queryDatabase(db, "SELECT * FROM Z_servicelog WHERE Z_servicelog.Datum>='" + from +
                                    " 00:00:00' AND Z_servicelog.Datum<='" + to + " 23:59:59'");
    std::vector<EventRow> rows;
    // A query that failed to open yields an empty list.
    while (q.rows && !q.rows->atEnd()) {
        EventRow row;
        for (auto [name, value] : {std::pair{"IP", &row.IP},
                                   {"Datum", &row.Datum},
                                   {"Tuername", &row.Tuername},
                                   {"Ausloeser", &row.Ausloeser},
                                   {"Ereignis", &row.Ereignis},
                                   {"Benutzer", &row.Benutzer},
                                   {"Kartennummer", &row.Kartennummer},
                                   {"Kartentyp", &row.Kartentyp}}) {
            EXPECT_TRUE(q.rows->getText(name, *value).ok());
        }
        rows.push_back(row);
        static_cast<void>(q.rows->next());
    }
    return rows;
}

// The lines after the byte-order mark, sorted.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    // A UTF-8 byte-order mark is three bytes, so only those are cut before the text is split into
    // lines.
    std::istringstream in(text.rfind(test::kUtf8Bom, 0) == 0 ? text.substr(3) : text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Sorted because the PostgreSQL table returns rows in no fixed order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

class ExportEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // Two listeners on port 0, so the system picks free ports; 2 is the number of listeners
        // the start waits for.
        sim_ = ixan::test::SimProcess::start(
            {"--listen", "127.0.0.1:0", "--listen", "127.0.0.1:0", "--events",
             std::to_string(kEvents), "--seed", std::to_string(kSeed)},
            2, error);
        ASSERT_TRUE(sim_) << error;
        registry_ = dir_.file("registry");
        config_ = dir_.file("ixan.ini");
        log_ = dir_.file("ixansys.log");
        db_ = dir_.file("ixan_log.db");
        // Device 0's rows first, then device 1's, so front and back are the earliest and latest
        // ends of the whole log.
        all_ = deviceRows(0);
        const std::vector<EventRow> second = deviceRows(1);
        all_.insert(all_.end(), second.begin(), second.end());
        ASSERT_GT(all_.size(), 0u);
        // Guards the data the ranges below rely on: events before 5 March and after the start of 6
        // March.
        ASSERT_LT(all_.front().Datum, "2024-03-05");
        ASSERT_GT(all_.back().Datum, "2024-03-06");
    }

    // The configuration both programs read; global holds the lines of [Global].
    void writeConfig(const std::string& global) {
        // Points both programs at the configuration file and the embedded database file.
        ixan::test::writeFile(registry_, "path=" + config_ + "\nmdb_path=" + db_ + "\n");
        std::string devices;
        // One device section for each port the simulator listens on.
        for (int port : sim_->ports()) {
            devices +=
                "[127.0.0.1]\nport=" + std::to_string(port) + "\nuser=Service\npass=Fenwix\n";
        }
        // global must end with a newline, because the log line follows it directly.
        ixan::test::writeFile(config_, "[Global]\n" + global + "log=" + log_ + "\n" + devices);
    }

    void pollwerkDebug() {
        const auto r =
            ixan::test::runProcess(POLLWERK_PATH, {"debug"}, {{"IXAN_REGISTRY", registry_}}, "",
                                   std::chrono::seconds(120));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.out.find("db connect failed"), std::string::npos) << r.out;
    }

    // The export run as the dialog makes it, with the configuration the programs read.
    ExportRunResult exportDays(ExportDate from, ExportDate to, const std::string& path) {
        // IXAN_REGISTRY is set only for this run, and the configuration is read the way the export
        // program reads it.
        ixan::test::ScopedEnv registry("IXAN_REGISTRY", registry_);
        Config cfg;
        loadConfig(cfg, config_, ConfigReader::Export);
        // Cleared so each run's checks see only that run's messages.
        messages_.shown.clear();
        std::ostringstream out;
        const ActivityLog log(cfg.global.log);
        return exportEvents({cfg.global, from, to, path}, messages_, log, out);
    }

    ixan::test::TempDir dir_;
    std::unique_ptr<ixan::test::SimProcess> sim_;
    std::string registry_, config_, log_, db_;
    std::vector<EventRow> all_;
    test::RecordingMessages messages_;
};

TEST_F(ExportEndToEnd, ExportsTheChosenDaysFromTheEmbeddedDatabase) {
    ASSERT_TRUE(ixan::test::createEventDatabase(db_));
    writeConfig("dsn=nodsn\n");
    pollwerkDebug();
    // Every printed event of both devices was stored.
    ASSERT_EQ(ixan::test::readEventRows(db_).size(), all_.size());

    const struct {
        ExportDate from, to;
        const char* fromText;
        const char* toText;
    } ranges[] = {
        {{2024, 3, 5}, {2024, 3, 5}, "2024-03-05", "2024-03-05"},
        {{2024, 3, 5}, {2024, 3, 6}, "2024-03-05", "2024-03-06"},
        {{2024, 3, 1}, {2024, 3, 3}, "2024-03-01", "2024-03-03"},  // no events
    };
    for (const auto& range : ranges) {
        SCOPED_TRACE(std::string(range.fromText) + " to " + range.toText);
        // what the devices logged for these days, in the order the database delivers it
        const std::vector<EventRow> want = storedRowsOfDays(db_, range.fromText, range.toText);
        // The stored rows of the days must be the printed ones; sorting makes the order
        // irrelevant.
        EXPECT_EQ(sortedRows(want), sortedRows(rowsOfDays(all_, range.fromText, range.toText)));
        const std::string csv = dir_.file("events.csv");
        const ExportRunResult csvRun = exportDays(range.from, range.to, csv);
        EXPECT_TRUE(csvRun.written);
        EXPECT_EQ(csvRun.rowsRead, want.size());
        EXPECT_TRUE(messages_.shown.empty());
        EXPECT_EQ(firstDifference(ixan::test::readFile(csv), test::expectedCsv(want)), "");

        const std::string xls = dir_.file("events.xls");
        const ExportRunResult xlsRun = exportDays(range.from, range.to, xls);
        EXPECT_TRUE(xlsRun.written);
        EXPECT_EQ(xlsRun.rowsRefused, 0u);  // the apostrophes of the device's names go in
        EXPECT_TRUE(messages_.shown.empty());
        EXPECT_EQ(test::checkXlsWithXlrd(xls, test::sheetTable(want), dir_), "");
    }
    // the devices' texts hold apostrophes: the export carries them
    const auto apostrophes = std::count_if(all_.begin(), all_.end(), [](const EventRow& r) {
        return r.Benutzer.find('\'') != std::string::npos ||
               r.Tuername.find('\'') != std::string::npos;
    });
    EXPECT_GT(apostrophes, 0);
}

// LibreOffice, a second independent reader, sees the same sheet.
TEST_F(ExportEndToEnd, LibreOfficeReadsTheExportedWorkbook) {
    ASSERT_TRUE(ixan::test::createEventDatabase(db_));
    writeConfig("dsn=nodsn\n");
    pollwerkDebug();
    const std::string xls = dir_.file("libre.xls");
    ASSERT_TRUE(exportDays({2024, 3, 5}, {2024, 3, 5}, xls).written);
    std::string error;
    // Reads the sheet with a second spreadsheet reader; error stays empty on success.
    const auto table = test::readXlsWithLibreOffice(xls, dir_, error);
    ASSERT_EQ(error, "");
    const auto want = test::sheetTable(storedRowsOfDays(db_, "2024-03-05", "2024-03-05"));
    // Sizes first, so the row loop never indexes past either table.
    ASSERT_EQ(table.size(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r) {
        ASSERT_EQ(table[r], want[r]) << "row " << r;
    }
}

TEST_F(ExportEndToEnd, ExportsTheChosenDaysFromPostgreSqlThroughADataSource) {
    IXAN_REQUIRE_PG_TEST_SERVER(pg);
    // a table of this test's own, seen by the export under the name Z_servicelog
    ixan::test::PgTestTable pgTable(*pg, "z_export_");
    ASSERT_TRUE(pgTable.status().ok()) << pgTable.status().message();
    const std::string& table = pgTable.name();
    const std::string credentials = "dsn=" + pg->dsn + "\nuser=" + pg->user + "\npass=" + pg->pass;

    // Pollwerk gets an insert into the test table built from kPollwerkColumns.
    writeConfig(credentials + "\nsql=INSERT INTO " + table + kPollwerkColumns + "\n");
    pollwerkDebug();
    // the export reads the table under the name its filter uses
    writeConfig(credentials + "\nselect=SELECT * FROM " + table + " AS Z_servicelog\n");

    // Expected rows come from the printed events, because the PostgreSQL order is not fixed; the
    // files are then compared with their lines sorted.
    const std::vector<EventRow> want = rowsOfDays(all_, "2024-03-05", "2024-03-05");
    ASSERT_FALSE(want.empty());
    const std::string csv = dir_.file("pg.csv");
    const ExportRunResult csvRun = exportDays({2024, 3, 5}, {2024, 3, 5}, csv);
    EXPECT_TRUE(csvRun.written);
    EXPECT_EQ(csvRun.rowsRead, want.size());
    EXPECT_TRUE(messages_.shown.empty()) << messages_.shown.front();
    EXPECT_TRUE(sortedLines(ixan::test::readFile(csv)) == sortedLines(test::expectedCsv(want)))
        << firstDifference(ixan::test::readFile(csv), test::expectedCsv(want));

    const std::string xls = dir_.file("pg.xls");
    const ExportRunResult xlsRun = exportDays({2024, 3, 5}, {2024, 3, 5}, xls);
    EXPECT_TRUE(xlsRun.written);
    EXPECT_TRUE(messages_.shown.empty());
    std::string error;
    auto got = test::readXlsWithXlrd(xls, error);
    ASSERT_EQ(error, "");
    auto expected = test::sheetTable(want);
    ASSERT_FALSE(got.empty());
    // The title row must come first; only the rows after it are sorted before the comparison.
    EXPECT_EQ(got.front(), expected.front());  // the title row first
    std::sort(got.begin() + 1, got.end());
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_TRUE(got == expected) << got.size() << " rows read, " << expected.size() << " expected";
}

// ---- the headless command as a program

#ifdef IXAN_EXPORT_PATH
class HeadlessCommand : public ExportEndToEnd {
  protected:
    // The child gets the test's registry and altered display variables, so a run that needs a
    // display fails here.
    ixan::test::ProcessResult run(const std::vector<std::string>& args) {
        // no display: the headless command must not need one
        return ixan::test::runProcess(IXAN_EXPORT_PATH, args,
                                      {{"IXAN_REGISTRY", registry_},
                                       {"DISPLAY", "\x01unset"},
                                       {"WAYLAND_DISPLAY", "\x01unset"},
                                       {"QT_QPA_PLATFORM", "\x01unset"}},
                                      "", std::chrono::seconds(120));
    }
};

TEST_F(HeadlessCommand, WritesTheFileAndExitsZero) {
    ASSERT_TRUE(ixan::test::createEventDatabase(db_));
    writeConfig("dsn=nodsn\n");
    pollwerkDebug();
    const std::vector<EventRow> want = storedRowsOfDays(db_, "2024-03-05", "2024-03-06");
    const std::string csv = dir_.file("cron.csv");
    const auto r = run({"--from", "2024-03-05", "--to", "2024-03-06", csv});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(firstDifference(ixan::test::readFile(csv), test::expectedCsv(want)), "");
    // The summary line gives the number of rows and the target path.
    EXPECT_EQ(r.out, std::to_string(want.size()) + " events exported to " + csv + "\n")
        << "no connection string (it holds the password) on standard output";

    const std::string xls = dir_.file("cron.XLS");
    // The --option=value form and an upper-case extension must work too.
    const auto x = run({"--from=2024-03-05", "--to=2024-03-06", xls});
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(test::checkXlsWithXlrd(xls, test::sheetTable(want), dir_), "");
}

TEST_F(HeadlessCommand, FailuresGiveTheirMessageOnStandardErrorAndExitNonZero) {
    writeConfig("dsn=nodsn\n");  // no database file
    const std::string target = dir_.file("x.csv");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;  // a part of standard error
    } cases[] = {
        {{"--from", "2007-02-30", "--to", "2007-03-09", target},
         2,
         "invalid date for --from: '2007-02-30'"},
        {{"--from", "2007-03-05", "--to", "9.3.2007", target},
         2,
         "invalid date for --to: '9.3.2007'"},
        {{"--from", "2007-03-05", target}, 2, "missing --to YYYY-MM-DD"},
        {{"--from", "2007-03-05", "--to", "2007-03-09"}, 2, "missing FILE"},
        {{"--from"}, 2, "option --from needs a date"},
        {{"--frobnicate", target}, 2, "unknown option '--frobnicate'"},
        {{"--from", "2007-03-10", "--to", "2007-03-09", target},
         1,
         "Das Startdatum darf nicht nach dem Enddatum liegen."},
        {{"--from", "2007-03-05", "--to", "2007-03-09", target},
         1,
         "Beim Verbinden zur Datenbank ist ein Fehler aufgetreten."},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.err << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos)
            << "expected: " << c.err << "\nactual: " << r.err;
    }
    // None of the failing runs left the target file behind.
    EXPECT_FALSE(std::filesystem::exists(target));

    // With the database present, only the unknown file type can fail the next run.
    ASSERT_TRUE(ixan::test::createEventDatabase(db_));
    const std::string txt = dir_.file("events.txt");
    const auto r = run({"--from", "2007-03-05", "--to", "2007-03-09", txt});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("File type: '" + txt + "' unkown\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(txt));
}

TEST_F(HeadlessCommand, HelpAndVersion) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Help must start with the usage line that names every argument.
    EXPECT_EQ(
        help.out.rfind(
            "usage: ixan-export --from YYYY-MM-DD --to YYYY-MM-DD [--csv-encoding ENC] FILE\n", 0),
        0u)
        << help.out;
    const auto version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("ixan-export ", 0), 0u) << version.out;
}
#endif

}  // namespace
}  // namespace ixan::exporttool
