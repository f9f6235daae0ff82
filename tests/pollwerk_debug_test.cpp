/*
 * Runs the pollwerk program in debug mode against a simulator that serves two devices, plus a
 * third configured device whose port refuses connections, then checks the stored table, standard
 * output and the activity log. SetUp starts the simulator and names the files; each test writes
 * the registry and configuration with writeConfig and then calls debug() once or twice. Expected
 * rows come from the simulator printing the same seeded events for each device index, decoded into
 * the text form the rows are read back in.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "events/dataaccess/connection.h"
#include "events/event_texts.h"
#include "events/insert_statement.h"
#include "events/tests/event_store_fixture.h"
#include "events/tests/pg_test_table.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

// Events per simulated device; the expected counts below are multiples of it, e.g. 2u * kEvents =
// 80 stores for the two reachable devices.
constexpr int kEvents = 40;
// The same seed goes to the serving simulator and to expectedRows, so both produce the same
// events.
constexpr int kSeed = 7;

// What a device generated, decoded as pollwerk stores it: "IP|Datum|...|Kartentyp".
std::vector<std::string> expectedRows(int deviceIndex) {
    // Has the simulator print the events of one device index instead of serving them; indexes 0
    // and 1 stand for the two listeners started in SetUp, in that order.
    const auto printed =
        test::runSim({"--print-events", "--events", std::to_string(kEvents), "--seed",
                      std::to_string(kSeed), "--device-index", std::to_string(deviceIndex)});
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    std::vector<std::string> rows;
    for (const EventRow& r : test::decodePrintedEvents(printed.out)) {
        rows.push_back(test::rowText(r));
    }
    return rows;
}

// The simulator started here is destroyed when the function returns, which closes its listener;
// port 1 is used when it cannot start.
int freePortThatRefuses() {
    // a port of a listener that is closed again: nothing accepts there afterwards
    std::string error;
    auto sim = test::SimProcess::start({"--listen", "127.0.0.1:0"}, 1, error);
    const int port = sim ? sim->port() : 1;
    return port;
}

class PollwerkDebug : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        sim_ = test::SimProcess::start(
            {"--listen", "127.0.0.1:0", "--listen", "127.0.0.1:0", "--events",
             std::to_string(kEvents), "--seed", std::to_string(kSeed)},
            2, error);
        ASSERT_TRUE(sim_) << error;
        registry_ = dir_.file("registry");
        config_ = dir_.file("ixan.ini");
        log_ = dir_.file("ixansys.log");
        db_ = dir_.file("ixan_log.db");
    }

    // The registry points pollwerk at the configuration and the database file; the configuration
    // lists three devices under the same section name, in the order listener 0, refused port,
    // listener 1, with the given global lines before the log setting.
    void writeConfig(const std::string& global) {
        test::writeFile(registry_, "path=" + config_ + "\nmdb_path=" + db_ + "\n");
        test::writeFile(config_, "[Global]\n" + global + "log=" + log_ + "\n" +
                                     "[127.0.0.1]\nport=" + std::to_string(sim_->ports()[0]) +
                                     "\nuser=Service\npass=Fenwix\n"
                                     "[127.0.0.1]\nport=" +
                                     std::to_string(refused_) +
                                     "\nuser=Service\npass=Fenwix\n"
                                     "[127.0.0.1]\nport=" +
                                     std::to_string(sim_->ports()[1]) +
                                     "\nuser=Service\npass=Fenwix\n");
    }

    // Runs one debug cycle that finds its registry through IXAN_REGISTRY, with no input and a 60 s
    // limit.
    test::ProcessResult debug() {
        return test::runProcess(POLLWERK_PATH, {"debug"}, {{"IXAN_REGISTRY", registry_}}, "",
                                std::chrono::seconds(60));
    }

    // Overlapping matches count too, because each search restarts one character after the previous
    // hit.
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) {
            ++n;
        }
        return n;
    }

    test::TempDir dir_;
    std::unique_ptr<test::SimProcess> sim_;
    // Set while the fixture is constructed, before SetUp starts the serving simulator.
    int refused_ = freePortThatRefuses();
    std::string registry_, config_, log_, db_;
};

TEST_F(PollwerkDebug, StoresEveryEventOnceInTheEmbeddedDatabase) {
    ASSERT_TRUE(test::createEventDatabase(db_));
    writeConfig("dsn=nodsn\n");

    const auto first = debug();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // Two reachable devices of kEvents each give 80 store lines and 80 SQL lines; the refused
    // device stores nothing.
    EXPECT_EQ(count(first.out, "\nstore..."), 2u * kEvents);
    EXPECT_EQ(count(first.out, "\nSQL: "), 2u * kEvents);
    // One such line per configured device, the refused one included: three.
    EXPECT_EQ(count(first.out, "last run: 0\n"), 3u);
    EXPECT_EQ(count(first.out, "db connect failed"), 0u);

    // Exchanges run side by side: the exports are stored in the order they complete.
    std::vector<std::string> want = expectedRows(0);
    const auto second = expectedRows(1);
    want.insert(want.end(), second.begin(), second.end());
    std::sort(want.begin(), want.end());
    // Reads the table afresh on each call, so the same check can run again after the second cycle.
    const auto sortedRows = [this] {
        auto rows = test::readEventRows(db_);
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    EXPECT_EQ(sortedRows(), want);

    // the devices repeat their whole log; the table refuses every repeated event
    const auto again = debug();
    // The repeat still makes 80 store attempts; only the unchanged rows show that none of them was
    // added.
    EXPECT_EQ(count(again.out, "\nstore..."), 2u * kEvents);
    EXPECT_EQ(sortedRows(), want);

    // the failing device leaves its lines in order and does not stop the cycle
    const std::string log = test::readFile(log_);
    const std::string refused = "127.0.0.1:" + std::to_string(refused_);
    // The second node line is found by searching again from one character after the first; the
    // refused device is second in the configuration, and its failure lines must follow it in this
    // order.
    const auto node =
        log.find(" processing node: 127.0.0.1\n", log.find(" processing node: 127.0.0.1\n") + 1);
    const auto failure = log.find(" CInternetException was thrown: ", node);
    const auto unable = log.find(" unable to get data from " + refused +
                                     ", user=Service, pass=Fenwix, uri=/cgi/lgexport.cgi\n",
                                 failure);
    const auto nodata = log.find(" no data received from host\n", unable);
    EXPECT_NE(node, std::string::npos) << log;
    EXPECT_NE(failure, std::string::npos) << log;
    EXPECT_NE(unable, std::string::npos) << log;
    EXPECT_NE(nodata, std::string::npos) << log;
}

// One exchange at a time is the classic cycle: each device polled and stored before the
// next is asked, in file order, with the same lines in the same order.
TEST_F(PollwerkDebug, ParallelOneKeepsTheClassicOrderAndLines) {
    ASSERT_TRUE(test::createEventDatabase(db_));
    writeConfig("dsn=nodsn\nparallel=1\n");
    const auto r = debug();
    EXPECT_EQ(r.exitCode, 0) << r.err;

    std::vector<std::string> want = expectedRows(0);
    const auto second = expectedRows(1);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(test::readEventRows(db_), want) << "rows in file order of the devices";

    // The activity log without its time stamps.
    std::vector<std::string> lines;
    std::istringstream log(test::readFile(log_));
    for (std::string line; std::getline(log, line);) {
        // substr(20) drops the 20-character time stamp prefix at the start of each line.
        lines.push_back(line.substr(20));
    }
    const std::string refused = "127.0.0.1:" + std::to_string(refused_);
    // Six lines: the first device's node line, the refused device's node line and its three
    // failure lines, then the third device's node line.
    ASSERT_EQ(lines.size(), 6u) << test::readFile(log_);
    EXPECT_EQ(lines[0], "processing node: 127.0.0.1");
    EXPECT_EQ(lines[1], "processing node: 127.0.0.1");
    EXPECT_EQ(lines[2].rfind("CInternetException was thrown: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "unable to get data from " + refused +
                            ", user=Service, pass=Fenwix, uri=/cgi/lgexport.cgi");
    EXPECT_EQ(lines[4], "no data received from host");
    EXPECT_EQ(lines[5], "processing node: 127.0.0.1");

    // Standard output: each device's lines complete before the next device's.
    const std::size_t firstRun = r.out.find("last run: 0\n");
    const std::size_t secondStore = r.out.find("store...", firstRun);
    const std::size_t secondRun = r.out.find("last run: 0\n", firstRun + 1);
    const std::size_t thirdRun = r.out.find("last run: 0\n", secondRun + 1);
    ASSERT_NE(thirdRun, std::string::npos) << r.out.substr(0, 3000);
    // The first store after the first "last run" line must come after the second "last run" line,
    // the refused device's, so the third device stored nothing before it.
    EXPECT_GT(secondStore, secondRun) << "the failing device ends before the third is asked";
    // All kEvents stores of the first device come before the first "last run: 0" line.
    EXPECT_EQ(count(r.out.substr(0, firstRun), "\nstore..."), std::size_t{kEvents});
}

// A database that cannot be opened is tried once per cycle; every export waits in the
// spool with one log line, and the next cycle after the database is back stores them.
TEST_F(PollwerkDebug, AMissingDatabaseKeepsEveryExportUntilItIsThere) {
    writeConfig("dsn=nodsn\n");  // no database file made
    const auto r = debug();
    EXPECT_EQ(r.exitCode, 0);
    // The database is tried once for the whole cycle, not once per device or per event.
    EXPECT_EQ(count(r.out, "db connect failed\n"), 1u);
    const std::string log = test::readFile(log_);
    EXPECT_EQ(count(log, " CDBException was thrown: "), 1u) << log;
    // One error line per export of a reachable device, each naming all kEvents events: two in all.
    EXPECT_EQ(count(log, " [error] events not stored: database file does not exist: " + db_ + "; " +
                             std::to_string(kEvents) + " events of 127.0.0.1:"),
              2u)
        << log;
    EXPECT_FALSE(std::filesystem::exists(db_));
    std::size_t spooled = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir_.file("spool"))) {
        spooled += f.path().extension() == ".export" ? 1 : 0;
    }
    EXPECT_EQ(spooled, 2u);

    ASSERT_TRUE(test::createEventDatabase(db_));
    const auto healed = debug();
    std::vector<std::string> want = expectedRows(0);
    const auto second = expectedRows(1);
    want.insert(want.end(), second.begin(), second.end());
    auto rows = test::readEventRows(db_);
    std::sort(rows.begin(), rows.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rows, want) << healed.out.substr(0, 2000);
    // Counts over the whole log after both runs; the first run alone wrote two such lines.
    EXPECT_EQ(count(test::readFile(log_), " events of 127.0.0.1:"), 4u);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.file("spool")));
}

// The same export into PostgreSQL through an ODBC data source.
TEST_F(PollwerkDebug, StoresEveryEventOnceInPostgreSqlThroughOdbc) {
    IXAN_REQUIRE_PG_TEST_SERVER(pg);
    test::PgTestTable pgTable(*pg, "z_e2e_");
    ASSERT_TRUE(pgTable.status().ok()) << pgTable.status().message();
    const std::string& table = pgTable.name();
    auto& c = pgTable.connection();

    // The sql template has eight %s placeholders in the same order as the column list read back
    // below.
    writeConfig("dsn=" + pg->dsn + "\nuser=" + pg->user + "\npass=" + pg->pass +
                "\nsql=INSERT INTO " + table +
                " (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,Kartentyp)"
                " VALUES (%s,%s,%s,%s,%s,%s,%s,%s);\n");
    const auto first = debug();
    EXPECT_EQ(count(first.out, "db connect failed"), 0u) << first.out;
    debug();  // a second run adds nothing

    auto rows = c.query(
        "SELECT IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,"
        "Kartentyp FROM " +
        table);
    ASSERT_TRUE(rows.status.ok()) << rows.status.message();
    std::vector<std::string> got;
    const char* cols[] = {"IP",       "Datum",    "Tuername",     "Ausloeser",
                          "Ereignis", "Benutzer", "Kartennummer", "Kartentyp"};
    while (!rows.rows->atEnd()) {
        std::string row;
        for (const char* col : cols) {
            std::string v;
            EXPECT_TRUE(rows.rows->getText(col, v).ok());
            // Joins the columns with '|' into the form rowText gives; only the first column goes
            // without a separator, so an empty IP followed by a Datum "x" yields "|x".
            row += (row.empty() && col == cols[0] ? "" : "|") + v;
        }
        got.push_back(row);
        static_cast<void>(rows.rows->next());
    }
    rows.rows.reset();

    std::vector<std::string> want = expectedRows(0);
    const auto second = expectedRows(1);
    want.insert(want.end(), second.begin(), second.end());
    // Both sides are sorted because the two devices' exports may be stored in either order.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace ixan
