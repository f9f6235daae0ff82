/*
 * Builds and drives one fault test's world. The constructor lays out the folder tree inside a
 * temporary directory and gives the two simulated devices their modes and seeds. prepare() then
 * starts the devices, writes the settings store and a configuration naming their ports, makes the
 * database and creates the Collector, which start() launches. The mount helpers record each
 * successful mount, so the destructor can end the collector and then detach them in reverse order.
 * checkEverythingStoredOnce() stops the collector and compares what the devices handed out with
 * the rows stored() reads, either from the embedded file or from the PostgreSQL table set by
 * usePostgres().
 */
#include "tests/collector_scene.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "events/dataaccess/connection.h"
#include "events/tests/stored_rows.h"

namespace ixan::test {

namespace fs = std::filesystem;

CollectorScene::CollectorScene() {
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

CollectorScene::~CollectorScene() {
    // The collector goes first so that no process of it still uses a mount when it is detached;
    // the reverse order detaches inner mounts before the ones beneath them.
    collector_.reset();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
        ::umount2(it->c_str(), MNT_DETACH);
    }
}

bool CollectorScene::privateMounts() {
    // Unsharing only gives this process, and the collector it starts later, a namespace of its
    // own. Making "/" recursively private also stops the test's mounts from propagating back to
    // the host's namespace.
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool CollectorScene::mountTmpfs(const std::string& at, const std::string& size) {
    // A mount is recorded only on success, so the destructor undoes only real mounts; size limits
    // the tmpfs, and mode=0770 matches the data folder.
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0770").c_str()) != 0) {
        return false;
    }
    mounts_.push_back(at);
    return true;
}

bool CollectorScene::bindToItself(const std::string& at) {
    // Binding the folder onto itself makes it a mount point of its own, which remount() can then
    // switch to read-only with MS_BIND without touching the file system beneath.
    if (::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return false;
    }
    mounts_.push_back(at);
    return true;
}

bool CollectorScene::remount(const std::string& at, bool readOnly) {
    // The kernel refuses to make a mount read-only (EBUSY) while a file on it is open for
    // writing, as the database is during a store run: try again between runs.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // This tries for at most about 10 s (1000 tries, 10 ms apart). Any error other than EBUSY
        // gives up at once.
        if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0),
                    nullptr) == 0) {
            return true;
        }
        if (errno != EBUSY) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cerr << "remount of " << at << " failed: " << std::strerror(errno) << "\n";
    return false;
}

void CollectorScene::usePostgres(const PgTestServer& server, const std::string& table) {
    pgServer_ = server;
    pgTable_ = table;
}

void CollectorScene::prepare(const std::string& runAs, bool makeDatabase) {
    std::string error;
    // The devices start first because their ports go into the configuration written below.
    ASSERT_TRUE(incremental_.start(files_.root + "/incremental.requests", error)) << error;
    ASSERT_TRUE(ring_.start(files_.root + "/ring.requests", error)) << error;
    writeFile(files_.registry,
              "path=" + files_.config + "\nmdb_path=" + files_.database + "\n" + registryExtra_);
    std::string global = "dsn=nodsn\n";
    if (pgServer_) {
        // The eight %s placeholders follow the same column order as rowText() and the SELECT in
        // stored().
        global = "dsn=" + pgServer_->dsn + "\nuser=" + pgServer_->user +
                 "\npass=" + pgServer_->pass + "\nsql=INSERT INTO " + pgTable_ +
                 " (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,Kartentyp)"
                 " VALUES (%s,%s,%s,%s,%s,%s,%s,%s);\n";
    }
    std::string devices;
    // Both sections carry the same name and differ only in port. interval=0 makes every cycle poll
    // both devices again.
    for (const SimDevice* d : {&incremental_, &ring_}) {
        devices += "[127.0.0.1]\nport=" + std::to_string(d->port) +
                   "\nuser=Service\npass=Fenwix\ninterval=0\n";
    }
    writeFile(files_.config, "[Global]\n" + global + "log=" + files_.log + "\n" + devices);
    // With PostgreSQL the events go to the server's table, so no file is made; makeDatabase false
    // lets a test start without one.
    if (makeDatabase && !pgServer_) {
        ASSERT_EQ(createDatabase(files_.database), "");
    }
    if (!runAs.empty()) {
        // The log is created now so that it exists to be handed to the other user together with
        // the data folder and the database.
        writeFile(files_.log, "");
        for (const std::string& path : {files_.data, files_.database, files_.log}) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
        }
    }
    // Collector keeps a reference to files_, so the scene must outlive it, which the destructor's
    // reset ensures.
    collector_ = std::make_unique<Collector>(files_, runAs);
}

void CollectorScene::start() {
    std::string error;
    ASSERT_TRUE(collector_->start(error)) << error;
}

std::size_t CollectorScene::polls() const {
    // Each poll of either device writes one such line, so the count covers both devices together.
    return logCount(files_.log, " processing node: 127.0.0.1\n");
}

std::vector<std::string> CollectorScene::stored() {
    if (!pgServer_) {
        return readEventRows(files_.database);
    }
    std::vector<std::string> rows;
    OpenResult opened = openConnection(odbcDataSource(pgServer_->connectionString()));
    EXPECT_TRUE(opened.status.ok()) << opened.status.message();
    if (!opened.status.ok()) {
        return rows;
    }
    QueryResult q = opened.connection->query(
        "SELECT IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,Kartentyp FROM " +
        pgTable_);
    EXPECT_TRUE(q.status.ok()) << q.status.message();
    // The loop also ends when the query failed; the result of next() is ignored because atEnd() is
    // checked on the next round.
    for (; q.status.ok() && !q.rows->atEnd(); static_cast<void>(q.rows->next())) {
        EventRow r;
        for (auto [column, value] : {std::pair{"IP", &r.IP},
                                     {"Datum", &r.Datum},
                                     {"Tuername", &r.Tuername},
                                     {"Ausloeser", &r.Ausloeser},
                                     {"Ereignis", &r.Ereignis},
                                     {"Benutzer", &r.Benutzer},
                                     {"Kartennummer", &r.Kartennummer},
                                     {"Kartentyp", &r.Kartentyp}}) {
            EXPECT_TRUE(q.rows->getText(column, *value).ok());
        }
        rows.push_back(rowText(r));
    }
    return rows;
}

void CollectorScene::checkEverythingStoredOnce() {
    // Only the log written during the stop is searched for broken-off exchanges, so earlier
    // abandoned exchanges do not count.
    const std::size_t logBeforeStop = readFile(files_.log).size();
    ASSERT_EQ(collector_->stop(), "") << "pollwerk must end with exit code 0 on SIGTERM";
    EXPECT_EQ(spoolEntries(files_.spool), 0u) << "nothing may wait in the spool";
    // An exchange the stop broke off may or may not have reached the device's handing out
    // (the request may not have been answered yet): for such a device the table must hold
    // exactly what it handed out, either with or without its last answer.
    const std::string atStop = readFile(files_.log).substr(logBeforeStop);
    const auto brokenOff = [&atStop](const SimDevice& d) {
        return atStop.find("exchange with 127.0.0.1:" + std::to_string(d.port) +
                           " abandoned: the collector stops") != std::string::npos;
    };
    // More than two incremental requests show that several cycles passed before the check.
    ASSERT_GT(incremental_.requests(), 2u);
    const std::vector<std::string> rows = stored();
    std::vector<std::string> handedOut;
    std::string difference;
    // At most four combinations are tried, and a device may keep its last answer only if its
    // exchange was broken off. The first combination's mismatch is kept unless a later one
    // matches. Example: only the incremental device was broken off, so (false,false) and then
    // (true,false) are tried; if the second matches, difference is empty and both loops end.
    for (const bool incrementalKeeps : {false, true}) {
        for (const bool ringKeeps : {false, true}) {
            if ((incrementalKeeps && !brokenOff(incremental_)) ||
                (ringKeeps && !brokenOff(ring_))) {
                continue;
            }
            std::vector<std::string> out = incremental_.handedOut(incrementalKeeps);
            const std::vector<std::string> fromRing = ring_.handedOut(ringKeeps);
            out.insert(out.end(), fromRing.begin(), fromRing.end());
            std::string mismatch = compareRows(out, rows);
            if (difference.empty() || mismatch.empty()) {
                difference = std::move(mismatch);
                handedOut = std::move(out);
            }
            if (difference.empty()) {
                break;
            }
        }
        if (difference.empty()) {
            break;
        }
    }
    // The whole activity log is attached so that a mismatch can be traced to the cycles that
    // caused it.
    EXPECT_EQ(difference, "") << "activity log:\n" << readFile(files_.log);
    std::cout << handedOut.size() << " events handed out by " << incremental_.requests()
              << " incremental and " << ring_.requests() << " ring exports, all stored once\n";
    if (const char* keep = std::getenv("IXAN_FAULT_LOG")) {
        fs::copy_file(files_.log, keep, fs::copy_options::overwrite_existing);
    }
    if (!pgServer_) {
        EXPECT_EQ(sqliteIntegrity(files_.database), "ok");
    }
}

}  // namespace ixan::test
