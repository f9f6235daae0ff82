// Never lose or double an event: each fault is injected into the real component while the
// real collector runs as the service, healed, and after more cycles the table is compared
// with every event the simulated devices handed out (an incremental device hands each
// event out only once; a ring device hands out its whole log every time).

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include <sqlite3.h>

#include "events/dataaccess/connection.h"
#include "events/tests/pg_test_table.h"
#include "events/tests/stored_rows.h"
#include "tests/collector_harness.h"

namespace ixan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// One test's collector, devices and database.
class Scene {
  public:
    Scene() {
        files_.root = dir_.path();
        ::chmod(files_.root.c_str(), 0755);
        files_.etc = files_.root + "/etc";
        files_.data = files_.root + "/data";
        fs::create_directory(files_.etc);
        fs::create_directory(files_.data);
        ::chmod(files_.etc.c_str(), 0755);
        ::chmod(files_.data.c_str(), 0770);
        files_.registry = files_.etc + "/registry";
        files_.config = files_.etc + "/ixan.ini";
        files_.log = files_.root + "/ixansys.log";  // off the data folder: it stays writable
        files_.database = files_.data + "/ixan_log.db";
        files_.spool = files_.data + "/spool";
        incremental_.mode = "incremental";
        incremental_.seed = 100;
        ring_.mode = "ring";
        ring_.seed = 200;
        ring_.deviceIndex = 1;
    }

    ~Scene() {
        collector_.reset();
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
    }

    test::CollectorFiles& files() { return files_; }
    test::SimDevice& incremental() { return incremental_; }
    test::SimDevice& ring() { return ring_; }
    test::Collector& collector() { return *collector_; }

    // A mount namespace of this test's own, so that its mounts are seen by its collector
    // only; false when the system does not allow it.
    bool privateMounts() {
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return false;
        }
        return true;
    }
    bool mountTmpfs(const std::string& at, const std::string& size) {
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0770").c_str()) !=
            0) {
            return false;
        }
        mounts_.push_back(at);
        return true;
    }
    bool bindToItself(const std::string& at) {
        if (::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return false;
        }
        mounts_.push_back(at);
        return true;
    }
    static bool remount(const std::string& at, bool readOnly) {
        return ::mount(nullptr, at.c_str(), nullptr,
                       MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }

    void setRegistryExtra(const std::string& extra) { registryExtra_ = extra; }
    void usePostgres(const test::PgTestServer& server, const std::string& table) {
        pgServer_ = server;
        pgTable_ = table;
    }

    // Devices, settings store, configuration and database; the collector runs as runAs.
    void prepare(const std::string& runAs, bool makeDatabase = true) {
        std::string error;
        ASSERT_TRUE(incremental_.start(files_.root + "/incremental.requests", error)) << error;
        ASSERT_TRUE(ring_.start(files_.root + "/ring.requests", error)) << error;
        test::writeFile(files_.registry, "path=" + files_.config + "\nmdb_path=" + files_.database +
                                             "\n" + registryExtra_);
        std::string global = "dsn=nodsn\n";
        if (pgServer_) {
            global = "dsn=" + pgServer_->dsn + "\nuser=" + pgServer_->user +
                     "\npass=" + pgServer_->pass + "\nsql=INSERT INTO " + pgTable_ +
                     " (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,Kartentyp)"
                     " VALUES (%s,%s,%s,%s,%s,%s,%s,%s);\n";
        }
        std::string devices;
        for (const test::SimDevice* d : {&incremental_, &ring_}) {
            devices += "[127.0.0.1]\nport=" + std::to_string(d->port) +
                       "\nuser=Service\npass=Fenwix\ninterval=0\n";
        }
        test::writeFile(files_.config,
                        "[Global]\n" + global + "log=" + files_.log + "\n" + devices);
        if (makeDatabase && !pgServer_) {
            ASSERT_EQ(test::createDatabase(files_.database), "");
        }
        if (!runAs.empty()) {
            test::writeFile(files_.log, "");
            for (const std::string& path : {files_.data, files_.database, files_.log}) {
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
            }
        }
        collector_ = std::make_unique<test::Collector>(files_, runAs);
    }

    void start() {
        std::string error;
        ASSERT_TRUE(collector_->start(error)) << error;
    }

    std::size_t polls() const {
        return test::logCount(files_.log, " processing node: 127.0.0.1\n");
    }

    std::vector<std::string> stored() {
        if (!pgServer_) {
            return test::readEventRows(files_.database);
        }
        std::vector<std::string> rows;
        OpenResult opened = openConnection(pgServer_->connectionString());
        EXPECT_TRUE(opened.status.ok) << opened.status.message;
        if (!opened.status.ok) {
            return rows;
        }
        QueryResult q = opened.connection->query(
            "SELECT IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,Kartentyp FROM " +
            pgTable_);
        EXPECT_TRUE(q.status.ok) << q.status.message;
        for (; q.status.ok && !q.rows->atEnd(); q.rows->next()) {
            std::string row;
            for (const char* column : {"IP", "Datum", "Tuername", "Ausloeser", "Ereignis",
                                       "Benutzer", "Kartennummer", "Kartentyp"}) {
                std::string value;
                q.rows->getText(column, value);
                row += (row.empty() && std::string(column) == "IP" ? "" : "|") + value;
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Stops the collector and checks the promise: every event handed out is in the table
    // exactly once, nothing waits in the spool, the database file is sound.
    void checkEverythingStoredOnce() {
        ASSERT_TRUE(collector_->stop()) << "pollwerk must end with exit code 0 on SIGTERM";
        EXPECT_EQ(test::spoolEntries(files_.spool), 0u) << "nothing may wait in the spool";
        std::vector<std::string> handedOut = incremental_.handedOut();
        const std::vector<std::string> fromRing = ring_.handedOut();
        handedOut.insert(handedOut.end(), fromRing.begin(), fromRing.end());
        ASSERT_GT(incremental_.requests(), 2u);
        const std::string difference = test::compareRows(handedOut, stored());
        EXPECT_EQ(difference, "") << "activity log:\n" << test::readFile(files_.log);
        std::cout << handedOut.size() << " events handed out by " << incremental_.requests()
                  << " incremental and " << ring_.requests() << " ring exports, all stored once\n";
        if (const char* keep = std::getenv("IXAN_FAULT_LOG")) {
            fs::copy_file(files_.log, keep, fs::copy_options::overwrite_existing);
        }
        if (!pgServer_) {
            EXPECT_EQ(test::sqliteIntegrity(files_.database), "ok");
        }
    }

  private:
    test::TempDir dir_;
    test::CollectorFiles files_;
    test::SimDevice incremental_;
    test::SimDevice ring_;
    std::unique_ptr<test::Collector> collector_;
    std::vector<std::string> mounts_;
    std::string registryExtra_;
    std::optional<test::PgTestServer> pgServer_;
    std::string pgTable_;
};

// A fault of the fault table: how to make it, how to heal it, what the log must say.
struct Fault {
    const char* name;
    const char* runAs = "";      // "nobody": the collector runs as an unprivileged user
    bool needsMounts = false;    // root and a mount namespace of its own
    bool beforeStart = false;    // the fault is there from the first cycle on
    bool pausesPolling = false;  // no poll happens while it lasts
    const char* logLine = "";    // a line of the activity log that must show it
    std::function<void(Scene&)> setUp = {};
    std::function<void(Scene&)> inject = {};
    std::function<void(Scene&)> heal = {};
};

// State a fault keeps between inject and heal.
struct FaultState {
    std::unique_ptr<sqlite3, SqliteCloser> lock;
    std::unique_ptr<Connection> pgLock;
    std::unique_ptr<test::PgTestTable> pgTable;
    std::optional<test::PgTestServer> pg;
    mode_t mode = 0;
};
FaultState& state() {
    static FaultState s;
    return s;
}

void moveDatabase(Scene& s, const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        fs::rename(s.files().database + from + suffix, s.files().database + to + suffix, ec);
    }
}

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
     .inject = [](Scene& s) { moveDatabase(s, "", ".away"); },
     .heal = [](Scene& s) { moveDatabase(s, ".away", ""); }},
    {.name = "ReadOnlyDatabaseFileForAnUnprivilegedUser",
     .runAs = "nobody",
     .logLine = "[error] events not stored: attempt to write a readonly database",
     .inject = [](Scene& s) { ::chmod(s.files().database.c_str(), 0440); },
     .heal = [](Scene& s) { ::chmod(s.files().database.c_str(), 0660); }},
    {.name = "ReadOnlySpoolFolderForAnUnprivilegedUser",
     .runAs = "nobody",
     .logLine = "Permission denied",
     .inject =
         [](Scene& s) {
             struct stat st {};
             ::stat(s.files().spool.c_str(), &st);
             state().mode = st.st_mode & 07777;
             ::chmod(s.files().spool.c_str(), 0550);
         },
     .heal = [](Scene& s) { ::chmod(s.files().spool.c_str(), state().mode); }},
    {.name = "ReadOnlyMount",
     .needsMounts = true,
     .pausesPolling = true,
     .logLine = "held in memory: the spool cannot take them",
     .setUp = [](Scene& s) { ASSERT_TRUE(s.bindToItself(s.files().data)); },
     .inject = [](Scene& s) { ASSERT_TRUE(Scene::remount(s.files().data, true)); },
     .heal = [](Scene& s) { ASSERT_TRUE(Scene::remount(s.files().data, false)); }},
    {.name = "MissingTable",
     .logLine = "[error] events not stored: no such table: Z_servicelog",
     .inject =
         [](Scene& s) {
             EXPECT_EQ(
                 test::sqliteExec(s.files().database, "ALTER TABLE Z_servicelog RENAME TO Z_away"),
                 "");
         },
     .heal =
         [](Scene& s) {
             EXPECT_EQ(
                 test::sqliteExec(s.files().database, "ALTER TABLE Z_away RENAME TO Z_servicelog"),
                 "");
         }},
    {.name = "LockHeldPastTheTimeOut",
     .logLine = "[error] events not stored: database is locked",
     .inject =
         [](Scene& s) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(s.files().database.c_str(), &db), SQLITE_OK);
             state().lock.reset(db);
             sqlite3_busy_timeout(db, 20000);
             ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
                 << sqlite3_errmsg(db);
         },
     .heal =
         [](Scene&) {
             sqlite3_exec(state().lock.get(), "ROLLBACK", nullptr, nullptr, nullptr);
             state().lock.reset();
         }},
    {.name = "DiskFull",
     .needsMounts = true,
     .beforeStart = true,
     .pausesPolling = true,
     .logLine = "held in memory: the spool cannot take them",
     .setUp = [](Scene& s) { ASSERT_TRUE(s.mountTmpfs(s.files().data, "4m")); },
     .inject = [](Scene& s) { fillDisk(s.files().data); },
     .heal =
         [](Scene& s) {
             fs::remove(s.files().data + "/filler");
             fs::remove(s.files().data + "/filler2");
         }},
    {.name = "SpoolOverItsLimit",
     .pausesPolling = true,
     .logLine = "[error] polling paused: the spool ",
     .setUp =
         [](Scene& s) {
             s.setRegistryExtra("spool_limit_mb=1\n");
             s.ring().events = 15000;  // one export of the whole log is over 1 MiB
         },
     .inject = [](Scene& s) { moveDatabase(s, "", ".away"); },
     .heal = [](Scene& s) { moveDatabase(s, ".away", ""); }},
    {.name = "PostgreSqlTableLocked",
     .logLine = "[error] events not stored: ",
     .setUp =
         [](Scene& s) {
             state().pg = test::pgTestServer();
             if (!state().pg) {
                 GTEST_SKIP() << "no PostgreSQL test server (run through scripts/test)";
             }
             state().pgTable = std::make_unique<test::PgTestTable>(*state().pg, "z_fault_");
             ASSERT_TRUE(state().pgTable->status().ok) << state().pgTable->status().message;
             s.usePostgres(*state().pg, state().pgTable->name());
         },
     .inject =
         [](Scene&) {
             OpenResult opened = openConnection(state().pg->connectionString());
             ASSERT_TRUE(opened.status.ok) << opened.status.message;
             state().pgLock = std::move(opened.connection);
             ASSERT_TRUE(state().pgLock->beginTransaction().ok);
             const DbStatus locked = state().pgLock->execute(
                 "LOCK TABLE " + state().pgTable->name() + " IN ACCESS EXCLUSIVE MODE");
             ASSERT_TRUE(locked.ok) << locked.message;
         },
     .heal =
         [](Scene&) {
             state().pgLock->rollback();
             state().pgLock.reset();
         }},
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class FaultTable : public testing::TestWithParam<Fault> {
  protected:
    void TearDown() override {
        state().lock.reset();
        state().pgLock.reset();
        scene_.reset();
        state().pgTable.reset();
        state().pg.reset();
    }
    std::unique_ptr<Scene> scene_ = std::make_unique<Scene>();
};

TEST_P(FaultTable, HealsWithNothingLostAndNothingDoubled) {
    const Fault& fault = GetParam();
    Scene& s = *scene_;
    if ((fault.needsMounts || *fault.runAs != '\0') && ::geteuid() != 0) {
        GTEST_SKIP() << fault.name << " needs root (mounts, another user); CI runs it as root";
    }
    if (fault.needsMounts && !s.privateMounts()) {
        GTEST_SKIP() << fault.name << ": no mount namespace of its own here (unshare -m refused)";
    }
    if (fault.setUp) {
        fault.setUp(s);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
            return;
        }
    }
    ASSERT_NO_FATAL_FAILURE(s.prepare(fault.runAs));
    if (fault.beforeStart) {
        fault.inject(s);
        ASSERT_NO_FATAL_FAILURE(s.start());
    } else {
        ASSERT_NO_FATAL_FAILURE(s.start());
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
        std::this_thread::sleep_for(3s);
        EXPECT_LE(s.polls(), pollsInFault + 2) << "polling pauses while nothing can take exports";
    } else {
        EXPECT_TRUE(test::waitUntil([&] { return s.polls() >= pollsInFault + 2; }, 90s));
    }
    fault.heal(s);

    // healed: more cycles, and the spool empties
    const std::size_t pollsHealed = s.polls();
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

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
}  // namespace ixan
