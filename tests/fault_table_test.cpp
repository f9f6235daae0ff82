// Never lose or double an event: each fault is injected into the real component while the
// real collector runs as the service, healed, and after more cycles the table is compared
// with every event the simulated devices handed out (an incremental device hands each
// event out only once; a ring device hands out its whole log every time).

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include <sqlite3.h>

#include "events/dataaccess/connection.h"
#include "events/tests/pg_test_table.h"
#include "tests/collector_scene.h"

namespace ixan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Deleter that lets a unique_ptr own a raw SQLite connection, so resetting FaultState::lock closes
// the connection that held the lock.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

using test::CollectorScene;

// A fault of the fault table: how to make it, how to heal it, what the log must say.
struct Fault {
    const char* name;
    const char* runAs = "";      // "nobody": as root, the collector runs as this unprivileged user
    bool needsMounts = false;    // root and a mount namespace of its own
    bool beforeStart = false;    // the fault is there from the first cycle on
    bool pausesPolling = false;  // no poll happens while it lasts
    const char* logLine = "";    // a line of the activity log that must show it
    // setUp runs before the scene is prepared and is skipped when empty; inject runs before start
    // when beforeStart is set, otherwise after the first stored cycles; heal runs once the fault
    // has shown in the log.
    std::function<void(CollectorScene&)> setUp = {};
    std::function<void(CollectorScene&)> inject = {};
    std::function<void(CollectorScene&)> heal = {};
};

// State a fault keeps between inject and heal.
struct FaultState {
    // Holds a connection with an open BEGIN IMMEDIATE transaction from inject until heal rolls it
    // back.
    std::unique_ptr<sqlite3, SqliteCloser> lock;
    std::unique_ptr<Connection> pgLock;
    std::unique_ptr<test::PgTestTable> pgTable;
    std::optional<test::PgTestServer> pg;
    mode_t mode = 0;
};
// One instance for the whole process, shared by the fault lambdas, which capture nothing; TearDown
// clears its owners after each test, and mode is written before each use.
FaultState& state() {
    static FaultState s;
    return s;
}

// Renames the database together with its -wal and -shm files so SQLite finds none of them at the
// old name; the error_code overload skips files that do not exist instead of throwing.
void moveDatabase(CollectorScene& s, const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        fs::rename(s.files().database + from + suffix, s.files().database + to + suffix, ec);
    }
}

// Writes 64 KiB blocks until a write fails, then single bytes into a second file, so the space too
// small for one more block is taken as well. Both files stay until heal removes them.
void fillDisk(const std::string& folder) {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.close();
    std::ofstream rest(folder + "/filler2", std::ios::binary);
    while (rest.put('x')) {
    }
}

const Fault kFaults[] = {
    {.name = "DatabaseFileMissing",
     .logLine = "[error] events not stored: database file does not exist: ",
     .inject = [](CollectorScene& s) { moveDatabase(s, "", ".away"); },
     .heal = [](CollectorScene& s) { moveDatabase(s, ".away", ""); }},
    {.name = "ReadOnlyDatabaseFileForAnUnprivilegedUser",
     .runAs = "nobody",
     .logLine = "[error] events not stored: attempt to write a readonly database",
     .inject = [](CollectorScene& s) { ::chmod(s.files().database.c_str(), 0440); },
     .heal = [](CollectorScene& s) { ::chmod(s.files().database.c_str(), 0660); }},
    {.name = "ReadOnlySpoolFolderForAnUnprivilegedUser",
     .runAs = "nobody",
     .logLine = "Permission denied",
     .inject =
         [](CollectorScene& s) {
             // Keeps the spool's permission bits, 07777 including setuid, setgid and sticky, so
             // heal restores exactly what was there.
             struct stat st {};
             ::stat(s.files().spool.c_str(), &st);
             state().mode = st.st_mode & 07777;
             ::chmod(s.files().spool.c_str(), 0550);
         },
     .heal = [](CollectorScene& s) { ::chmod(s.files().spool.c_str(), state().mode); }},
    {.name = "ReadOnlyMount",
     .needsMounts = true,
     .pausesPolling = true,
     .logLine = "held in memory: the spool cannot take them",
     .setUp = [](CollectorScene& s) { ASSERT_TRUE(s.bindToItself(s.files().data)); },
     .inject =
         [](CollectorScene& s) { ASSERT_TRUE(CollectorScene::remount(s.files().data, true)); },
     .heal =
         [](CollectorScene& s) { ASSERT_TRUE(CollectorScene::remount(s.files().data, false)); }},
    {.name = "MissingTable",
     .logLine = "[error] events not stored: no such table: Z_servicelog",
     .inject =
         [](CollectorScene& s) {
             // An empty result means sqliteExec reported no error; with the table renamed, every
             // insert of the collector fails while the rows already stored stay in Z_away.
             EXPECT_EQ(
                 test::sqliteExec(s.files().database, "ALTER TABLE Z_servicelog RENAME TO Z_away"),
                 "");
         },
     .heal =
         [](CollectorScene& s) {
             EXPECT_EQ(
                 test::sqliteExec(s.files().database, "ALTER TABLE Z_away RENAME TO Z_servicelog"),
                 "");
         }},
    {.name = "LockHeldPastTheTimeOut",
     .logLine = "[error] events not stored: database is locked",
     .inject =
         [](CollectorScene& s) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(s.files().database.c_str(), &db), SQLITE_OK);
             state().lock.reset(db);
             // The test's own BEGIN IMMEDIATE then waits up to 20 s for a collector write in
             // progress instead of failing at once.
             sqlite3_busy_timeout(db, 20000);
             // BEGIN IMMEDIATE takes the write lock at once and keeps it until heal, so the
             // collector's inserts fail with "database is locked" once its own busy time-out runs
             // out.
             ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
                 << sqlite3_errmsg(db);
         },
     .heal =
         [](CollectorScene&) {
             sqlite3_exec(state().lock.get(), "ROLLBACK", nullptr, nullptr, nullptr);
             state().lock.reset();
         }},
    {.name = "DiskFull",
     .needsMounts = true,
     .beforeStart = true,
     .pausesPolling = true,
     .logLine = "held in memory: the spool cannot take them",
     .setUp = [](CollectorScene& s) { ASSERT_TRUE(s.mountTmpfs(s.files().data, "4m")); },
     .inject = [](CollectorScene& s) { fillDisk(s.files().data); },
     .heal =
         [](CollectorScene& s) {
             fs::remove(s.files().data + "/filler");
             fs::remove(s.files().data + "/filler2");
         }},
    {.name = "SpoolOverItsLimit",
     .pausesPolling = true,
     .logLine = "[error] polling paused: the spool ",
     .setUp =
         [](CollectorScene& s) {
             // With a 1 MB limit and 15000 events per export, the first export spooled while the
             // database is away passes the limit, which pauses polling.
             s.setRegistryExtra("spool_limit_mb=1\n");
             s.ring().events = 15000;  // one export of the whole log is over 1 MiB
         },
     .inject = [](CollectorScene& s) { moveDatabase(s, "", ".away"); },
     .heal = [](CollectorScene& s) { moveDatabase(s, ".away", ""); }},
    {.name = "PostgreSqlTableLocked",
     .logLine = "[error] events not stored: ",
     .setUp =
         [](CollectorScene& s) {
             // pgTestServer gives nothing when no server is available; the skip only leaves this
             // lambda, so the test body checks IsSkipped after setUp.
             state().pg = test::pgTestServer();
             if (!state().pg) {
                 GTEST_SKIP() << "no PostgreSQL test server (run through scripts/test)";
             }
             state().pgTable = std::make_unique<test::PgTestTable>(*state().pg, "z_fault_");
             ASSERT_TRUE(state().pgTable->status().ok()) << state().pgTable->status().message();
             s.usePostgres(*state().pg, state().pgTable->name());
         },
     .inject =
         [](CollectorScene&) {
             OpenResult opened = openConnection(odbcDataSource(state().pg->connectionString()));
             ASSERT_TRUE(opened.status.ok()) << opened.status.message();
             state().pgLock = std::move(opened.connection);
             ASSERT_TRUE(state().pgLock->beginTransaction().ok());
             // ACCESS EXCLUSIVE blocks every read and write of other sessions on the table until
             // this transaction ends, so the collector's stores cannot complete before heal rolls
             // back.
             const StatementResult locked = state().pgLock->execute(
                 "LOCK TABLE " + state().pgTable->name() + " IN ACCESS EXCLUSIVE MODE");
             ASSERT_TRUE(locked.ok()) << locked.message();
         },
     .heal =
         [](CollectorScene&) {
             static_cast<void>(state().pgLock->rollback());
             state().pgLock.reset();
         }},
};

// GoogleTest finds this through argument-dependent lookup and prints a parameter by its name
// instead of its bytes.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class FaultTable : public testing::TestWithParam<Fault> {
  protected:
    // Because state() outlives each test, its owners are cleared here: the test's locks first,
    // then the scene, and last the PostgreSQL table and server the scene was pointed at.
    void TearDown() override {
        state().lock.reset();
        state().pgLock.reset();
        scene_.reset();
        state().pgTable.reset();
        state().pg.reset();
    }
    std::unique_ptr<CollectorScene> scene_ = std::make_unique<CollectorScene>();
};

TEST_P(FaultTable, HealsWithNothingLostAndNothingDoubled) {
    const Fault& fault = GetParam();
    CollectorScene& s = *scene_;
    if (fault.needsMounts && ::geteuid() != 0) {
        GTEST_SKIP() << fault.name << " needs root (mounts of its own); CI runs it as root";
    }
    // Without root the test's own user is the unprivileged one.
    const std::string runAs = ::geteuid() == 0 ? fault.runAs : "";
    if (fault.needsMounts && !s.privateMounts()) {
        GTEST_SKIP() << fault.name << ": no mount namespace of its own here (unshare -m refused)";
    }
    if (fault.setUp) {
        fault.setUp(s);
        // GTEST_SKIP and ASSERT_* inside setUp only return from the lambda, so their outcome is
        // checked here to stop the test.
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
            return;
        }
    }
    // Runs after setUp so that the registry extras, the PostgreSQL target or the mounts made there
    // are in place; runAs is empty unless the test runs as root.
    ASSERT_NO_FATAL_FAILURE(s.prepare(runAs));
    if (fault.beforeStart) {
        fault.inject(s);
        ASSERT_NO_FATAL_FAILURE(s.start());
    } else {
        ASSERT_NO_FATAL_FAILURE(s.start());
        // Two polls and an empty spool mean at least one full cycle was stored before the fault,
        // so events from before, during and after it are all checked.
        ASSERT_TRUE(test::waitUntil(
            [&] { return s.polls() >= 2 && test::spoolEntries(s.files().spool) == 0; }, 60s))
            << test::readFile(s.files().log);
        ASSERT_NO_FATAL_FAILURE(fault.inject(s));
    }

    // the fault shows in the log, and more cycles pass (or polling pauses) while it lasts
    ASSERT_TRUE(
        test::waitUntil([&] { return test::logCount(s.files().log, fault.logLine) > 0; }, 90s))
        << "no log line \"" << fault.logLine << "\":\n"
        << test::readFile(s.files().log);
    const std::size_t pollsInFault = s.polls();
    if (fault.pausesPolling) {
        // While polling is paused, at most two more polls may be counted in three seconds.
        std::this_thread::sleep_for(3s);
        EXPECT_LE(s.polls(), pollsInFault + 2) << "polling pauses while nothing can take exports";
    } else {
        EXPECT_TRUE(test::waitUntil([&] { return s.polls() >= pollsInFault + 2; }, 90s));
    }
    // Reached even after a failed EXPECT above, so the scene is working again before the final
    // checks.
    fault.heal(s);

    // healed: more cycles, and the spool empties
    const std::size_t pollsHealed = s.polls();
    // Four polls after healing plus an empty spool show that everything held back during the fault
    // has been stored.
    EXPECT_TRUE(test::waitUntil(
        [&] { return s.polls() >= pollsHealed + 4 && test::spoolEntries(s.files().spool) == 0; },
        120s))
        << test::readFile(s.files().log);
    const std::string log = test::readFile(s.files().log);
    // one line per export that failed, not one per try or row
    EXPECT_LE(test::logCount(s.files().log, "[error] events not stored: "), s.polls()) << log;
    EXPECT_TRUE(s.collector().running());
    s.checkEverythingStoredOnce();
}

// Each fault's name becomes the instance name, so one fault can be picked with a test filter;
// every name consists of letters only.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
}  // namespace ixan
