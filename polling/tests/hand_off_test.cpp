// The hand-off with the real spool folder and the real embedded database: what a device
// delivered is never lost and never doubled, whatever the database does meanwhile.

#include "polling/hand_off.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "events/tests/event_store_fixture.h"
#include "events/tests/pg_test_table.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

namespace fs = std::filesystem;

// Builds one export line for `ip`. Without `datum` the date ends in the zero-padded second (second
// 1 gives "...07:05:01"); a non-empty `datum` replaces the whole date and `second` is ignored. All
// other fields are fixed, so two lines of one ip differ only in their date.
std::string exportLine(const std::string& ip, int second, const std::string& datum = {}) {
    const std::string date =
        datum.empty()
            ? "05.03.2007 07:05:" + std::string(second < 10 ? "0" : "") + std::to_string(second)
            : datum;
    return ip + "," + date + ",T%FCr,1,6,J%FCrgen,4711,1\n";
}

// Builds a device with only host and port set. The export names the tests expect
// (":80/cgi/lgexport.cgi") show the rest of the source name comes from the other NodeEntry fields
// left at their defaults.
NodeEntry device(const std::string& host, std::int32_t port = 80) {
    NodeEntry d;
    d.host = host;
    d.port = port;
    return d;
}

// Counts the lines that contain `part` anywhere. Tests use it where other log lines may come
// before or after, so position does not matter but the number of repeats does.
std::size_t count(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(part) != std::string::npos;
    }));
}

// Each test gets its own temp folder, a fresh event database, and a registry file found through
// IXAN_REGISTRY. Members are built in declaration order, so `dir_` comes first and the
// initializers below can use `dir_.file`.
class HandOffTest : public testing::Test {
  protected:
    void SetUp() override {
        // SetUp stops the test here if the event database cannot be made, since every test stores
        // into it.
        ASSERT_TRUE(test::createEventDatabase(db_));
        // An empty `extra` leaves only mdb_path in the registry, so the spool folder falls back to
        // its default beside the database.
        writeRegistry("");
        settings_ = defaultGlobalSettings(ConfigReader::Pollwerk);
        settings_.dsn = "nodsn";
        // The store settings and `activity_` write to the same file, so `log()` sees the
        // hand-off's messages and the store's messages in one sequence.
        settings_.log = logPath();
        activity_.setPath(logPath());
    }

    std::string logPath() const { return dir_.file("ixansys.log"); }

    // Rewrites the whole registry each time, with mdb_path first. Tests that change spool settings
    // call it before they construct the HandOff.
    void writeRegistry(const std::string& extra) {
        test::writeFile(dir_.file("registry"), "mdb_path=" + db_ + "\n" + extra);
    }

    HandOffDeps deps() {
        HandOffDeps d;
        d.settings = &spoolSettingsFromStore;
        // Every store attempt raises `storeRuns_`, so a test can see whether a spooled export was
        // tried or only queued. When `quiet` is set, a failed connection is not logged, which
        // keeps retries of a missing database silent. A new EventStore is built for each attempt.
        d.store = [this](ExportLineSource& lines, bool quiet) {
            ++storeRuns_;
            StoreOptions options;
            options.logConnectFailure = !quiet;
            options.log = &activity_;
            EventStore store(out_, timeouts_);
            return store.store(lines, settings_, options);
        };
        return d;
    }

    // Returns the sorted file names in the spool folder, or an empty list if the folder does not
    // exist yet.
    std::vector<std::string> spooled() const {
        std::vector<std::string> names;
        if (fs::exists(spool_)) {
            for (const auto& f : fs::directory_iterator(spool_)) {
                names.push_back(f.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::istringstream in(test::readFile(logPath()));
        for (std::string line; std::getline(in, line);) {
            // Cuts the first 20 characters of each line, the time stamp, so tests can compare
            // whole messages.
            lines.push_back(line.substr(20));
        }
        return lines;
    }

    // Renaming the file makes each store fail with "database file does not exist" without losing
    // its rows; `restoreDatabase` puts it back unchanged.
    void hideDatabase() { fs::rename(db_, db_ + ".away"); }
    void restoreDatabase() { fs::rename(db_ + ".away", db_); }

    test::TempDir dir_;
    test::ScopedEnv registry_{"IXAN_REGISTRY", dir_.file("registry")};
    std::string db_ = dir_.file("ixan_log.db");
    GlobalSettings settings_;
    ActivityLog activity_;
    std::string spool_ = dir_.file("spool");  // the default: beside the database
    std::ostringstream out_;
    int storeRuns_ = 0;
    DbTimeouts timeouts_{15, 15};
};

TEST_F(HandOffTest, AStoredExportLeavesNothingBehind) {
    HandOff handOff(deps(), activity_);
    // The first `replay` creates the spool folder, so the check below can hold before any export
    // is delivered.
    handOff.replay();
    EXPECT_TRUE(fs::is_directory(spool_)) << "made beside the database";
    handOff.deliver(device("10.0.0.1"), exportLine("a", 1) + exportLine("a", 2));
    EXPECT_EQ(test::readEventRows(db_).size(), 2u);
    EXPECT_TRUE(spooled().empty());
    EXPECT_TRUE(log().empty()) << "a normal store says nothing";
    EXPECT_TRUE(handOff.mayPoll());
}

TEST_F(HandOffTest, ADatabaseThatIsAwayKeepsEveryExportWithOneLineEachUntilItIsBack) {
    HandOff handOff(deps(), activity_);
    handOff.replay();
    hideDatabase();
    // Only this delivery tries the database. It fails, which writes the exception line and the
    // error line and leaves the export spooled.
    handOff.deliver(device("10.0.0.1"), exportLine("a", 1) + exportLine("a", 2));
    // One export already waits, so this one is spooled without a store attempt; it adds only its
    // own "wait in the spool" line.
    handOff.deliver(device("10.0.0.2"), exportLine("b", 1));
    EXPECT_EQ(spooled().size(), 2u);
    EXPECT_EQ(storeRuns_, 1) << "the second export waits behind the first without a try";
    auto lines = log();
    ASSERT_EQ(lines.size(), 3u) << test::readFile(logPath());
    EXPECT_EQ(lines[0].rfind("CDBException was thrown: database file does not exist: ", 0), 0u);
    EXPECT_EQ(lines[1], "[error] events not stored: database file does not exist: " + db_ +
                            "; 2 events of 10.0.0.1:80/cgi/lgexport.cgi wait in the spool " +
                            spool_ + " (exports waiting: 1, " +
                            std::to_string(fs::file_size(spool_ + "/" + spooled()[0])) + " bytes)");
    EXPECT_NE(lines[2].find("; 1 events of 10.0.0.2:80/cgi/lgexport.cgi wait in the spool"),
              std::string::npos)
        << lines[2];

    // days of a database that stays away: tried in every cycle, and not one line more
    for (int cycle = 0; cycle < 20; ++cycle) {
        handOff.replay();
    }
    EXPECT_EQ(log().size(), 3u) << test::readFile(logPath());
    // 21 is the single try at the first delivery plus one per replay. Each replay stops after its
    // first failed store, so the second export is never tried while the database is away.
    EXPECT_EQ(storeRuns_, 21);

    restoreDatabase();
    // With the database back, one replay stores both waiting exports in the order they arrived,
    // logs one line each, and empties the spool.
    handOff.replay();
    EXPECT_TRUE(spooled().empty());
    EXPECT_EQ(test::readEventRows(db_).size(), 3u);
    lines = log();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3],
              "2 events of 10.0.0.1:80/cgi/lgexport.cgi stored from the spool (2 new, "
              "0 stored before)");
    EXPECT_EQ(lines[4],
              "1 events of 10.0.0.2:80/cgi/lgexport.cgi stored from the spool (1 new, "
              "0 stored before)");
}

// After a crash between the commit and the removal the export is stored again: the
// table's key refuses every row, and the export leaves the spool.
TEST_F(HandOffTest, AnExportStoredBeforeIsRefusedAsRepeatsAndLeaves) {
    HandOff handOff(deps(), activity_);
    handOff.replay();
    const std::string body = exportLine("a", 1) + exportLine("a", 2);
    handOff.deliver(device("10.0.0.1"), body);
    // Spools the same body by hand. This is the state left when a crash falls after the rows were
    // committed but before the spool file was removed.
    SpoolWriter again(spool_, "10.0.0.1:80/cgi/lgexport.cgi");
    again.write(body);
    ASSERT_TRUE(again.commit());
    HandOff restarted(deps(), activity_);
    // A new HandOff first reports what the spool holds. Because the table's key refuses every row
    // as a repeat, the export counts as stored and leaves the spool.
    restarted.replay();
    EXPECT_TRUE(spooled().empty());
    EXPECT_EQ(test::readEventRows(db_).size(), 2u);
    const auto lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("spool " + spool_ + " holds exports that are not stored yet: 1 (", 0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1],
              "2 events of 10.0.0.1:80/cgi/lgexport.cgi stored from the spool (0 new, "
              "2 stored before)");
}

// A ring device hands out its whole log every time: during an outage each export holds
// the one before, which can go.
TEST_F(HandOffTest, ANewerExportThatHoldsAnOlderOneReplacesIt) {
    HandOff handOff(deps(), activity_);
    handOff.replay();
    hideDatabase();
    const std::string first = exportLine("a", 1) + exportLine("a", 2);
    handOff.deliver(device("10.0.0.1"), first);
    handOff.deliver(device("10.0.0.2"), first);      // another device: stays
    handOff.deliver(device("10.0.0.1", 81), first);  // another port: another device
    ASSERT_EQ(spooled().size(), 3u);
    handOff.deliver(device("10.0.0.1"),
                    "\r\n" + exportLine("a", 2) + exportLine("a", 1) + exportLine("a", 3));
    EXPECT_EQ(spooled().size(), 3u) << "the first export of 10.0.0.1:80 went";
    // a newer export that lacks a line of the older one keeps it
    handOff.deliver(device("10.0.0.2"), exportLine("a", 2) + exportLine("a", 3));
    EXPECT_EQ(spooled().size(), 4u);

    restoreDatabase();
    handOff.replay();
    EXPECT_TRUE(spooled().empty());
    // Three rows, because every export carries ip "a" and the whole spool holds only three
    // distinct lines (seconds 1 to 3); the repeats are refused by the table's key.
    EXPECT_EQ(test::readEventRows(db_).size(), 3u);
}

TEST_F(HandOffTest, OverItsLimitTheSpoolPausesPollingUntilItIsStored) {
    writeRegistry("spool_limit_mb=1\n");
    HandOff handOff(deps(), activity_);
    handOff.replay();
    hideDatabase();
    std::string big;
    // Appends lines until the body reaches 1 MiB (1048576 bytes). `i % 60` keeps each second
    // valid, and the ip changes so the lines stay distinct.
    for (int i = 0; big.size() < 1024 * 1024; ++i) {
        big += exportLine("ip" + std::to_string(i), i % 60);
    }
    ASSERT_TRUE(handOff.mayPoll());
    handOff.deliver(device("10.0.0.1"), big);
    EXPECT_FALSE(handOff.mayPoll());
    // Asking again while over the limit keeps the pause without writing another log line; the
    // count of 1 below checks this.
    EXPECT_FALSE(handOff.mayPoll());
    handOff.replay();
    EXPECT_FALSE(handOff.mayPoll());
    EXPECT_EQ(spooled().size(), 1u) << "nothing spooled is dropped";
    auto lines = log();
    EXPECT_EQ(count(lines, "[error] polling paused: the spool " + spool_ +
                               " holds 1 MiB, over "
                               "its limit of 1 MiB, until the database takes the waiting events"),
              1u)
        << test::readFile(logPath());

    restoreDatabase();
    // Once the spool has been stored, the next `mayPoll` lifts the pause and logs "resumed" just
    // once, even though it is asked twice.
    handOff.replay();
    EXPECT_TRUE(handOff.mayPoll());
    EXPECT_TRUE(handOff.mayPoll());
    lines = log();
    EXPECT_EQ(count(lines, "polling resumed: the spool " + spool_ + " can take exports again"), 1u);
    EXPECT_TRUE(spooled().empty());
}

// A spool that cannot be written costs nothing while the database takes the export; when
// neither can take it, it is held in memory and polling pauses until one of them can.
TEST_F(HandOffTest, WithoutASpoolTheExportIsStoredDirectlyOrHeldInMemory) {
    const std::string blocker = dir_.file("not-a-folder");
    // `blocker` is a plain file, so a spool folder beneath it cannot be created.
    test::writeFile(blocker, "");
    writeRegistry("spool_path=" + blocker + "/spool\n");
    HandOff handOff(deps(), activity_);
    handOff.replay();
    // The spool is unusable but the database takes the export directly, so polling stays allowed.
    handOff.deliver(device("10.0.0.1"), exportLine("a", 1));
    EXPECT_EQ(test::readEventRows(db_).size(), 1u);
    EXPECT_TRUE(handOff.mayPoll());

    hideDatabase();
    // Now neither the spool nor the database can take the export, so it is held in memory. Polling
    // pauses, and each of the three messages checked below is logged only once.
    handOff.deliver(device("10.0.0.1"), exportLine("a", 2) + exportLine("a", 3));
    EXPECT_FALSE(handOff.mayPoll());
    handOff.replay();
    EXPECT_FALSE(handOff.mayPoll());
    auto lines = log();
    EXPECT_EQ(count(lines, "[error] spool " + blocker + "/spool: "), 1u)
        << test::readFile(logPath());
    EXPECT_EQ(count(lines,
                    "2 events of 10.0.0.1:80/cgi/lgexport.cgi held in memory: the spool "
                    "cannot take them"),
              1u)
        << test::readFile(logPath());
    EXPECT_EQ(count(lines, "[error] polling paused: exports held in memory: 1, until the spool"),
              1u);

    // the spool comes back first: the held export goes there, then into the database
    fs::remove(blocker);
    // With `blocker` now a folder, the next replay moves the held export into the spool. That is
    // enough to resume polling while the database is still away.
    fs::create_directory(blocker);
    handOff.replay();
    EXPECT_FALSE(fs::is_empty(blocker + "/spool"));
    EXPECT_TRUE(handOff.mayPoll());
    restoreDatabase();
    handOff.replay();
    EXPECT_EQ(test::readEventRows(db_).size(), 3u);
    EXPECT_TRUE(fs::is_empty(blocker + "/spool"));
}

TEST_F(HandOffTest, HeldExportsThatTheProcessTakesAlongAreReportedLost) {
    // This spool path and the hidden database leave the export nowhere to go, so it stays held in
    // memory.
    writeRegistry("spool_path=" + dir_.file("gone") + "/spool\n");
    hideDatabase();
    {
        HandOff handOff(deps(), activity_);
        handOff.replay();
        handOff.deliver(device("10.0.0.1"), exportLine("a", 1));
    }
    const auto lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "[error] 1 events of 10.0.0.1:80/cgi/lgexport.cgi lost: neither the "
              "spool nor the database could take them before the end");
}

TEST_F(HandOffTest, DatesInNoKnownFormAreStoredAndReportedOncePerExport) {
    HandOff handOff(deps(), activity_);
    handOff.replay();
    // Two dates in no known form and one valid date: all three rows are stored, and only one line
    // reports the count and the first bad date.
    handOff.deliver(device("10.0.0.1"), exportLine("a", 1, "gestern") +
                                            exportLine("b", 1, "heute") + exportLine("c", 1));
    EXPECT_EQ(test::readEventRows(db_).size(), 3u);
    const auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[error] 2 events of 10.0.0.1:80/cgi/lgexport.cgi have a date in no "
              "known form (first: \"gestern\") and were stored as written: no export "
              "range selects them");
}

TEST_F(HandOffTest, AFileThatIsNoSpoolFileIsSetAsideAndTheRestGoesOn) {
    HandOff handOff(deps(), activity_);
    handOff.replay();
    // The name looks like a spool file, but the content was not written by a SpoolWriter.
    const std::string stranger = spool_ + "/0000000000000001-0000000001-000000.export";
    test::writeFile(stranger, "not from here\n");
    SpoolWriter writer(spool_, "10.0.0.1:80/");
    writer.write(exportLine("a", 1));
    ASSERT_TRUE(writer.commit());
    // The replay sets the stranger aside with a ".bad" suffix and logs it once, yet it still
    // stores the real export and removes it from the spool.
    handOff.replay();
    EXPECT_EQ(test::readEventRows(db_).size(), 1u);
    EXPECT_EQ(spooled(), std::vector<std::string>{fs::path(stranger).filename().string() + ".bad"});
    EXPECT_EQ(count(log(), "is no spool file"), 1u);
}

// Values the database refuses for good do not stay in the spool forever: the export counts
// as stored, its refused lines go to a file beside the spool with one log line.
TEST_F(HandOffTest, LinesRefusedForGoodAreKeptBesideTheSpool) {
    IXAN_REQUIRE_PG_TEST_SERVER(pg);
    test::PgTestTable table(*pg, "z_handoff_");
    ASSERT_TRUE(table.status().ok()) << table.status().message();
    // Sends the store into the test table on the PostgreSQL test server, which refuses the
    // "gestern" date with SQLSTATE 22007.
    test::storeIntoPgTable(settings_, *pg, table.name());
    HandOff handOff(deps(), activity_);
    handOff.replay();
    handOff.deliver(device("10.0.0.1"),
                    exportLine("a", 1) + exportLine("b", 0, "gestern") + exportLine("c", 2));
    // The export leaves the spool even though one line was refused; only the file of refused lines
    // remains in the spool folder.
    EXPECT_TRUE(spooled() == std::vector<std::string>{kRefusedLinesFile});
    const std::string refused = test::readFile(spool_ + "/" + kRefusedLinesFile);
    // Each refused line is recorded tab-separated, with the export's source and the database's
    // error code.
    EXPECT_NE(refused.find("\t10.0.0.1:80/cgi/lgexport.cgi\t[22007] "), std::string::npos)
        << refused;
    EXPECT_NE(refused.find("\tb,gestern,Tür,1,6,Jürgen,4711,1\n"), std::string::npos) << refused;
    const auto lines = log();
    EXPECT_EQ(count(lines,
                    "[error] 1 events of 10.0.0.1:80/cgi/lgexport.cgi refused by the "
                    "database for good ([22007] "),
              1u)
        << test::readFile(logPath());
    auto rows = table.connection().query("SELECT count(*) AS n FROM " + table.name());
    ASSERT_TRUE(rows.status.ok());
    std::string n;
    EXPECT_TRUE(rows.rows->getText("n", n).ok());
    // Two rows: the lines for a and c went in, and the refused one did not.
    EXPECT_EQ(n, "2");
}

}  // namespace
}  // namespace ixan
