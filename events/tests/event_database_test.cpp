/*
 * Runs storeExport end to end. The SQLite tests point a temporary registry at a fresh event
 * database, then compare the text written to the stream, the rows in the table, the activity log
 * and the counts in StoreOutcome. The ODBC tests need a PostgreSQL test server. They check that
 * repeats and refused values are counted without costing other rows, also when the driver undoes a
 * whole transaction on an error and across batches of rows. Together the tests require that an
 * export is stored whole, or not at all when the database itself fails.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "common/activity_log.h"
#include "common/config.h"
#include "events/event_database.h"
#include "events/tests/event_store_fixture.h"
#include "events/tests/pg_test_table.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

class StoreExport : public testing::Test {
  protected:
    // The registry file maps mdb_path to the test database, and storeExport reaches it through
    // IXAN_REGISTRY. The output it prints names that file, as cs() builds it.
    void SetUp() override {
        dbFile_ = dir_.file("ixan_log.db");
        ASSERT_TRUE(test::createEventDatabase(dbFile_));
        test::writeFile(dir_.file("registry"), "mdb_path=" + dbFile_ + "\n");
        log_ = dir_.file("ixansys.log");
        activity_.setPath(log_);
        settings_ = defaultGlobalSettings(ConfigReader::Pollwerk);
        settings_.dsn = "nodsn";
        settings_.log = log_;
    }
    // Runs one store with the given timeouts and the fixture's activity log, keeps the outcome in
    // outcome_ and returns everything written to the stream.
    std::string store(const std::string& text, const DbTimeouts& timeouts = {}) {
        std::ostringstream out;
        StoreOptions options;
        options.timeouts = timeouts;
        options.log = &activity_;
        outcome_ = storeExport(text, settings_, out, options);
        return out.str();
    }
    // The connection string that storeExport prints first, built from the test database's path.
    std::string cs() const {
        return "Driver={Microsoft Access Driver (*.mdb)};Dbq=" + dbFile_ + ";Uid=;Pwd=;";
    }

    test::TempDir dir_;
    // IXAN_REGISTRY is set for the fixture's lifetime. This member is declared after dir_, so the
    // temporary folder exists before the path is taken from it.
    test::ScopedEnv registry_{"IXAN_REGISTRY", dir_.file("registry")};
    std::string dbFile_, log_;
    ActivityLog activity_;
    GlobalSettings settings_;
    StoreOutcome outcome_;
};

TEST_F(StoreExport, ThreeLinesGiveThreeRowsAndTheProgressLines) {
    // The last piece has no line feed, so it is neither stored nor counted: three lines give three
    // rows.
    const std::string text =
        "192.168.10.21,05.03.2007 07:05:09,T%C3%BCr,1,6,Pat O'Neill,4711,1\r\n"
        "192.168.10.21,05.03.2007 07:06:00,Lager,2,7,,3,3\n"
        "192.168.10.21,2007-03-05T08:00,Büro,99,40,x,12,9\n"
        "cut off,without line feed";
    const std::string out = store(text);
    const std::string sql =
        "SQL: INSERT INTO Z_servicelog (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,"
        "Kartennummer,Kartentyp) VALUES (";
    // For each line the stream shows the raw line after "store..." and then the filled-in
    // statement after "SQL: ". In the printed statement single quotes are doubled and a date with
    // minutes gets ":00" seconds.
    EXPECT_EQ(out,
              cs() + "\n" +
                  "store...192.168.10.21,05.03.2007 07:05:09,T%C3%BCr,1,6,Pat O'Neill,4711,1\n" +
                  sql +
                  "'192.168.10.21','2007-03-05 07:05:09','T%C3%BCr','Türöffner','Zutritt',"
                  "'Pat O''Neill','4711','RAK (Tokenfunk-Lese-Modul)');\n"
                  "store...192.168.10.21,05.03.2007 07:06:00,Lager,2,7,,3,3\n" +
                  sql +
                  "'192.168.10.21','2007-03-05 07:06:00','Lager','Türtaster',"
                  "'Zeitüberschreitung','','rechts: Mittelfinger','SOV (FingerPrint-Modul)');\n"
                  "store...192.168.10.21,2007-03-05T08:00,Büro,99,40,x,12,9\n" +
                  sql + "'192.168.10.21','2007-03-05 08:00:00','Büro','','','x','12','');\n");
    // The table holds each value as written, with no doubled quote. Codes that the third line's
    // fields do not map are stored as empty text.
    EXPECT_EQ(test::readEventRows(dbFile_),
              (std::vector<std::string>{
                  "192.168.10.21|2007-03-05 07:05:09|T%C3%BCr|Türöffner|Zutritt|Pat O'Neill|4711|"
                  "RAK (Tokenfunk-Lese-Modul)",
                  "192.168.10.21|2007-03-05 07:06:00|Lager|Türtaster|Zeitüberschreitung||"
                  "rechts: Mittelfinger|SOV (FingerPrint-Modul)",
                  "192.168.10.21|2007-03-05 08:00:00|Büro|||x|12|"}));
    // A successful store writes nothing to the activity log.
    EXPECT_EQ(test::readFile(log_), "");
    EXPECT_TRUE(outcome_.status.ok());
    EXPECT_EQ(outcome_.lines, 3u);
    EXPECT_EQ(outcome_.inserted, 3u);
    EXPECT_EQ(outcome_.repeats, 0u);
    EXPECT_EQ(outcome_.undated, 0u);
}

TEST_F(StoreExport, RepeatedEventsAreRefusedAndOthersStay) {
    const std::string first =
        "a,01.01.2007 00:00:00,d,1,1,u,1,1\nb,01.01.2007 00:00:01,d,1,1,u,1,1\n";
    store(first);
    // the same export again plus one new event between two repeated ones
    store(
        "a,01.01.2007 00:00:00,d,1,1,u,1,1\nc,02.01.2007 00:00:00,d,1,1,u,1,1\n"
        "b,01.01.2007 00:00:01,d,1,1,u,1,1\n");
    const auto rows = test::readEventRows(dbFile_);
    ASSERT_EQ(rows.size(), 3u);
    // Only the new event "c" is added, and it comes last in the table.
    EXPECT_EQ(rows[2].substr(0, 2), "c|");
    // refused repeats are part of a stored export
    EXPECT_TRUE(outcome_.status.ok()) << outcome_.status.message();
    EXPECT_EQ(outcome_.inserted, 1u);
    // Two repeats are refused and one row is inserted.
    EXPECT_EQ(outcome_.repeats, 2u);
}

TEST_F(StoreExport, HostileValuesAreStoredAsText) {
    const std::string values[] = {
        "x'); DROP TABLE Z_servicelog; --",
        "back\\slash",
        "semi;colon",
        "''",
        "%s %n %d %%",
        "\"quoted\"",
    };
    std::string text;
    for (const std::string& v : values) {
        text += "10.0.0.1,01.01.2007 00:00:00," + v + ",1,1," + v + ",1,1\n";
    }
    store(text);
    const auto rows = test::readEventRows(dbFile_);
    ASSERT_EQ(rows.size(), std::size(values));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Every hostile value comes back unchanged, so none of them was read as SQL or as a format
        // directive.
        EXPECT_EQ(rows[i], "10.0.0.1|2007-01-01 00:00:00|" + values[i] +
                               "|Türöffner|nicht anwesend|" + values[i] +
                               "|1|RAK (Tokenfunk-Lese-Modul)");
    }
}

// A template that does not fit the table fails in the database for every row: the export
// is not stored (it waits until the template is fixed), and nothing of it is in the table.
TEST_F(StoreExport, TemplatesThatDoNotFitTheTableStoreNothing) {
    const std::string line = "a,01.01.2007 00:00:00,d,1,1,u,1,1\n";
    const char* templates[] = {
        "INSERT INTO Z_servicelog VALUES (%s,%s,%s,%s,%s,%s,%s);",
        "INSERT INTO Z_servicelog VALUES (%s,%s,%s,%s,%s,%s,%s,%s,%s);",
        "INSERT INTO Z_servicelog VALUES (%n,%d);",
        "garbage",
        "",
    };
    // Wrong column counts, directives other than %s, text that is not SQL and an empty template
    // all fail. The statement is still printed before the database refuses it.
    for (const char* t : templates) {
        settings_.sql = t;
        // Two lines go in each run, so a template that failed on only one of the rows would still
        // show up in the table check below.
        const std::string out = store(line + line);
        EXPECT_NE(out.find("SQL: "), std::string::npos) << t;
        EXPECT_FALSE(outcome_.status.ok()) << t;
        EXPECT_FALSE(outcome_.status.message().empty()) << t;
    }
    EXPECT_TRUE(test::readEventRows(dbFile_).empty());
    EXPECT_EQ(test::readFile(log_), "") << "the caller reports a store that failed";
    // a template that names the columns in another order is used as written
    settings_.sql =
        "INSERT INTO Z_servicelog (Kartentyp,Kartennummer,Benutzer,Ereignis,Ausloeser,Tuername,"
        "Datum,IP) VALUES (%s,%s,%s,%s,%s,%s,%s,%s);";
    // Values are filled in in line order, so with the column list reversed the line's first field
    // lands in Kartentyp and its last, derived field in IP.
    store(line);
    EXPECT_TRUE(outcome_.status.ok());
    EXPECT_EQ(test::readEventRows(dbFile_),
              std::vector<std::string>{"RAK (Tokenfunk-Lese-Modul)|1|u|nicht anwesend|Türöffner|d|"
                                       "2007-01-01 00:00:00|a"});
}

// A database that fails half-way keeps nothing of the export: the run is one transaction,
// so a later run stores it whole.
TEST_F(StoreExport, AFailureAfterSomeRowsRollsTheWholeExportBack) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbFile_.c_str(), &db), SQLITE_OK);
    // the third row trips a failure that is no refusal of its values
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER fail BEFORE INSERT ON Z_servicelog "
                           "WHEN NEW.IP = 'c' BEGIN SELECT json('no json'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    const std::string text =
        "a,01.01.2007 00:00:00,d,1,1,u,1,1\nb,01.01.2007 00:00:01,d,1,1,u,1,1\n"
        "c,01.01.2007 00:00:02,d,1,1,u,1,1\nd,01.01.2007 00:00:03,d,1,1,u,1,1\n";
    const std::string out = store(text);
    EXPECT_FALSE(outcome_.status.ok());
    EXPECT_NE(outcome_.status.message().find("malformed JSON"), std::string::npos)
        << outcome_.status.message();
    EXPECT_EQ(out.find("store...d,"), std::string::npos) << "the run stops at the failure";
    EXPECT_NE(out.find("store failed: "), std::string::npos) << out;
    // Rows a and b, which went in before the failure, are gone too: the whole run was rolled back.
    EXPECT_TRUE(test::readEventRows(dbFile_).empty());

    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER fail", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // With the trigger gone the same text stores all four rows, which shows the failure left no
    // partial rows behind to count as repeats.
    store(text);
    EXPECT_TRUE(outcome_.status.ok()) << outcome_.status.message();
    EXPECT_EQ(test::readEventRows(dbFile_).size(), 4u);
}

TEST_F(StoreExport, DatesInNoKnownFormAreStoredAsWrittenAndCounted) {
    // A trailing blank is trimmed and a fraction is kept. "gestern" and the 31st of April have no
    // known form, so two lines are counted as undated, and firstUndated keeps the first such
    // value.
    store(
        "a,05.03.2007 07:05:09 ,d,1,1,u,1,1\n"
        "b,gestern,d,1,1,u,1,1\n"
        "c,2007-03-05T07:05:09.25,d,1,1,u,1,1\n"
        "d,31.04.2007 10:00,d,1,1,u,1,1\n");
    EXPECT_TRUE(outcome_.status.ok());
    EXPECT_EQ(outcome_.undated, 2u);
    EXPECT_EQ(outcome_.firstUndated, "gestern");
    const auto rows = test::readEventRows(dbFile_);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].substr(0, 22), "a|2007-03-05 07:05:09|");
    EXPECT_EQ(rows[1].substr(0, 10), "b|gestern|");
    EXPECT_EQ(rows[2].substr(0, 25), "c|2007-03-05 07:05:09.25|");
    EXPECT_EQ(rows[3].substr(0, 19), "d|31.04.2007 10:00|");
}

TEST_F(StoreExport, AFailedConnectIsLoggedAndStoresNothing) {
    const std::string missing = dir_.file("gone.db");
    // The registry now points at a file that does not exist; the store must fail without creating
    // that file.
    test::writeFile(dir_.file("registry"), "mdb_path=" + missing + "\n");
    const std::string out = store("a,b,c,d,e,f,g,h\n");
    EXPECT_FALSE(outcome_.status.ok());
    EXPECT_EQ(outcome_.status.message(), "database file does not exist: " + missing);
    const std::string wantCs =
        "Driver={Microsoft Access Driver (*.mdb)};Dbq=" + missing + ";Uid=;Pwd=;";
    EXPECT_EQ(out, wantCs + "\ndb connect failed\n");
    const std::string log = test::readFile(log_);
    // Unlike a store that fails, a failed connect is written to the activity log, together with
    // the connection string.
    EXPECT_NE(log.find(" CDBException was thrown: "), std::string::npos) << log;
    EXPECT_NE(log.find(" Connection String: " + wantCs + "\n"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(StoreExport, ADatabaseLockedByAnotherWriterKeepsTheRunBounded) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbFile_.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock, so storeExport meets a locked database from its first
    // statement on.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "a,01.01.2007 00:00:" + std::to_string(10 + i) + ",d,1,1,u,1,1\n";
    }
    const auto start = std::chrono::steady_clock::now();
    // With the short timeouts the run must give up within five seconds and print no "store..."
    // line.
    const std::string out = store(text, DbTimeouts{1, 1});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(out.find("store..."), std::string::npos) << out;
    EXPECT_FALSE(outcome_.status.ok());
    EXPECT_NE(outcome_.status.message().find("database is locked"), std::string::npos)
        << outcome_.status.message();
    // Once the lock is released, the default timeouts are enough to store all 50 rows.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // once the other writer is gone, the same export is stored whole
    store(text);
    EXPECT_TRUE(outcome_.status.ok());
    EXPECT_EQ(test::readEventRows(dbFile_).size(), 50u);
}

}  // namespace
}  // namespace ixan

namespace ixan {
namespace {

// Through ODBC into PostgreSQL, one transaction per export: repeats and values the
// server refuses for good cost no other row, whatever rollback level psqlODBC is set to
// (7.4-1 undoes the whole transaction on an error; the export then goes in row by row).
TEST(StoreExportOdbc, RepeatsAndRefusedValuesCostNoOtherRow) {
    // pg provides the test server's dsn, user and password used below.
    IXAN_REQUIRE_PG_TEST_SERVER(pg);
    test::TempDir dir;
    // a data source of the same server with psqlODBC undoing whole transactions
    const char* odbcIni = std::getenv("ODBCINI");
    ASSERT_NE(odbcIni, nullptr);
    std::string ini = test::readFile(odbcIni);
    const std::size_t section = ini.find("[" + pg->dsn + "]");
    ASSERT_NE(section, std::string::npos) << ini;
    // Copies the data source's section up to the next section header. If it is the last section,
    // find gives npos, and the huge length makes substr take the rest of the file.
    std::string copy = ini.substr(section, ini.find("\n[", section + 1) - section);
    // Replaces "[" + dsn + "]" (the dsn's length plus two brackets) with the new section name.
    copy.replace(0, pg->dsn.size() + 2, "[ixan_pg_whole_transaction]");
    // The Protocol line follows the copied section, so it applies only to the new data source.
    test::writeFile(dir.file("odbc.ini"), ini + "\n" + copy + "\nProtocol = 7.4-1\n");
    test::ScopedEnv odbc("ODBCINI", dir.file("odbc.ini"));

    for (const std::string& dsn : {pg->dsn, std::string("ixan_pg_whole_transaction")}) {
        test::PgTestTable table(*pg, "z_store_");
        ASSERT_TRUE(table.status().ok()) << table.status().message();
        GlobalSettings settings = defaultGlobalSettings(ConfigReader::Pollwerk);
        settings.dsn = dsn;
        settings.user = pg->user;
        settings.pass = pg->pass;
        settings.sql = "INSERT INTO " + table.name() +
                       " (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,Kartentyp)"
                       " VALUES (%s,%s,%s,%s,%s,%s,%s,%s);";
        // The text holds one exact repeat of the first line, one date no column can hold, and one
        // date with half a second.
        const std::string text =
            "a,05.03.2007 07:05:09,d,1,1,u,1,1\n"
            "b,gestern,d,1,1,u,1,1\n"
            "a,05.03.2007 07:05:09,d,1,1,u,1,1\n"
            "c,05.03.2007 23:59:59.5,d,1,1,u,1,1\n";
        std::ostringstream out;
        StoreOutcome outcome = storeExport(text, settings, out);
        EXPECT_TRUE(outcome.status.ok()) << dsn << ": " << outcome.status.message();
        EXPECT_EQ(outcome.inserted, 2u) << dsn;
        EXPECT_EQ(outcome.repeats, 1u) << dsn;
        ASSERT_EQ(outcome.refused.size(), 1u) << dsn;
        // The server refuses "gestern" with SQLSTATE 22007, an invalid datetime format, and only
        // that line is listed as refused.
        EXPECT_EQ(outcome.refused[0].line, "b,gestern,d,1,1,u,1,1");
        EXPECT_NE(outcome.refused[0].reason.find("[22007]"), std::string::npos)
            << outcome.refused[0].reason;
        EXPECT_EQ(outcome.undated, 1u);

        auto rows =
            table.connection().query("SELECT IP, Datum FROM " + table.name() + " ORDER BY IP");
        ASSERT_TRUE(rows.status.ok()) << rows.status.message();
        std::vector<std::string> got;
        for (; !rows.rows->atEnd(); static_cast<void>(rows.rows->next())) {
            std::string ip, datum;
            EXPECT_TRUE(rows.rows->getText("IP", ip).ok());
            EXPECT_TRUE(rows.rows->getText("Datum", datum).ok());
            got.push_back(ip + " " + datum);
        }
        // Rows come back ordered by IP, and the half second of c is kept in the stored date.
        EXPECT_EQ(got,
                  (std::vector<std::string>{"a 2007-03-05 07:05:09", "c 2007-03-05 23:59:59.5"}))
            << dsn;

        // again: everything is a repeat or refused again, nothing doubles
        outcome = storeExport(text, settings, out);
        EXPECT_TRUE(outcome.status.ok()) << dsn << ": " << outcome.status.message();
        EXPECT_EQ(outcome.inserted, 0u) << dsn;
        // The three repeats are a, its duplicate and c, while b is refused again rather than
        // counted as a repeat.
        EXPECT_EQ(outcome.repeats, 3u) << dsn;
        EXPECT_EQ(outcome.refused.size(), 1u) << dsn;
    }
}

// PostgreSQL gets the rows a thousand to a statement. A re-sent export whose repeats stand
// between new rows stores exactly the new ones, and a row refused for good in a batch
// costs no other row of it.
TEST(StoreExportOdbc, BatchesWithRepeatsMixedInStoreOnlyTheNewRows) {
    IXAN_REQUIRE_PG_TEST_SERVER(pg);
    test::TempDir dir;
    test::PgTestTable table(*pg, "z_batch_");
    ASSERT_TRUE(table.status().ok()) << table.status().message();
    GlobalSettings settings = defaultGlobalSettings(ConfigReader::Pollwerk);
    test::storeIntoPgTable(settings, *pg, table.name());
    // The door field ends in n, so every line is distinct there, which the distinct count below
    // relies on. The IP cycles through 200 values.
    const auto line = [](int n) {
        return "10.0.0." + std::to_string(n % 200) + ",05.03.2007 07:05:09,T%FCr " +
               std::to_string(n) + ",1,1,O'Neill,4711,1\n";
    };
    std::string first;
    for (int n = 0; n < 1500; ++n) {
        first += line(n);
    }
    // rows 1000 to 2499: old and new ones taking turns, and one date no column can hold
    std::string second;
    // For n from 1000 to 1499 this adds n, which the first step already stored, and n+500 and
    // n+1000, which cover 1500 to 2499 and are new. That gives 500 repeats and 1000 new rows.
    for (int n = 1000; n < 1500; ++n) {
        second += line(n) + line(n + 500) + line(n + 1000);
    }
    // The undated line goes in after the first line end past the middle, so it sits between whole
    // lines among the others rather than at either end.
    second.insert(second.find('\n', second.size() / 2) + 1, "x,gestern,d,1,1,u,1,1\n");
    struct Step {
        const std::string& text;
        std::size_t inserted, repeats, refused, rows;
    };
    // The first step stores 1500 rows, and the second adds 1000 new ones to reach 2500.
    const Step steps[] = {{first, 1500, 0, 0, 1500}, {second, 1000, 500, 1, 2500}};
    for (const Step& step : steps) {
        std::ostringstream out;
        StoreOptions options;
        // No progress lines are written for these texts of 1500 lines and more.
        options.progress = false;
        const StoreOutcome outcome = storeExport(step.text, settings, out, options);
        EXPECT_TRUE(outcome.status.ok()) << outcome.status.message();
        EXPECT_EQ(outcome.inserted, step.inserted);
        EXPECT_EQ(outcome.repeats, step.repeats);
        EXPECT_EQ(outcome.refused.size(), step.refused);
        auto count = table.connection().query(
            "SELECT COUNT(*) AS n, COUNT(DISTINCT Tuername) AS d FROM " + table.name());
        ASSERT_TRUE(count.status.ok()) << count.status.message();
        std::string n, distinct;
        EXPECT_TRUE(count.rows->getText("n", n).ok());
        EXPECT_TRUE(count.rows->getText("d", distinct).ok());
        EXPECT_EQ(n, std::to_string(step.rows)) << "rows in the table";
        // Each line has its own door name, so equal counts mean no row was stored twice.
        EXPECT_EQ(distinct, n) << "no row twice";
    }
}

}  // namespace
}  // namespace ixan
