// The whole road as systemd would run it: pollwerk started with a notify socket polls a
// simulated device (ixan-sim) and stores its events in the embedded database, then
// stops on SIGTERM.

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "service/tests/notify_socket.h"
#include "service/tests/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Lets Db close the connection on every exit path, including the throw in openDb.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

Db openDb(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(path.c_str(), &raw);
    // The handle is wrapped before rc is checked because sqlite3_open may return a handle even
    // when it fails, and that handle still needs closing.
    Db db(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    // Waits up to 5 s on a lock held by the running service instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

// -1 when the count cannot be read now.
long long rowCount(const std::string& path) {
    // Uses a fresh connection per call, so each count reflects what the service has committed by
    // then. While the table cannot be read, prepare fails and the result is -1.
    Db db = openDb(path);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT COUNT(*) FROM Z_servicelog", -1, &stmt, nullptr) !=
        SQLITE_OK) {
        return -1;
    }
    long long n = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        n = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return n;
}

// Starts ixan-sim with the given options on a free loopback port; returns the port.
std::string startSim(const test::TempDir& dir, std::optional<test::Child>& sim,
                     std::vector<std::string> options) {
    test::ChildOptions o;
    // Port 0 lets the system pick a free port. The only way to learn it is the simulator's own
    // "listening on" line.
    o.argv = {IXAN_SIM_PATH, "--listen", "127.0.0.1:0"};
    o.argv.insert(o.argv.end(), options.begin(), options.end());
    o.stdoutPath = dir.file("sim.out");
    o.stderrPath = dir.file("sim.err");
    sim.emplace(o);
    const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    // Rereads sim.out every 10 ms for up to 5 s. An empty return tells the caller the port never
    // appeared.
    for (auto deadline = Clock::now() + 5s; Clock::now() < deadline;) {
        std::smatch m;
        const std::string out = test::readFile(dir.file("sim.out"));
        if (std::regex_search(out, m, listening)) {
            return m[1];
        }
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

// An embedded database with the table, and a settings store naming it and ixan.ini.
std::string makeInstallation(const test::TempDir& dir, const std::string& devices) {
    const std::string database = dir.file("ixan_log.db");
    Db db = openDb(database);
    const std::string schema =
        test::readFile(IXAN_SOURCE_DIR "/events/schema/z_servicelog.sqlite.sql");
    // Uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. A bad schema still fails the test, and later row counts come back as -1.
    EXPECT_EQ(sqlite3_exec(db.get(), schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The settings store names ixan.ini and the database. ixan.ini gets the [Global] section
    // followed by the caller's device sections.
    test::writeFile(dir.file("registry"),
                    "path=" + dir.file("ixan.ini") + "\nmdb_path=" + database + "\n");
    test::writeFile(dir.file("ixan.ini"),
                    "[Global]\ndsn=nodsn\nlog=" + dir.file("ixan.log") + "\n" + devices);
    return database;
}

test::ChildOptions servicePollwerk(const test::TempDir& dir,
                                   std::vector<std::pair<std::string, std::string>> env) {
    test::ChildOptions o;
    o.argv = {IXAN_POLLWERK_PATH};
    // Removes variables inherited from the test runner that would change the service's behaviour:
    // proxies, and any watchdog or runtime folder the test did not ask for.
    o.unset = {"http_proxy",    "HTTP_PROXY",   "all_proxy",        "ALL_PROXY",
               "WATCHDOG_USEC", "WATCHDOG_PID", "RUNTIME_DIRECTORY"};
    // Routes the service's notifications to the path a NotifySocket binds, and its settings lookup
    // to the store that makeInstallation writes.
    o.set = {{"IXAN_REGISTRY", dir.file("registry")}, {"NOTIFY_SOCKET", dir.file("notify")}};
    o.set.insert(o.set.end(), env.begin(), env.end());
    o.stdoutPath = dir.file("stdout");
    o.stderrPath = dir.file("stderr");
    return o;
}

TEST(ServiceEndToEndTest, PollsASimulatedDeviceStoresItsEventsAndStops) {
    constexpr int kEvents = 7;
    test::TempDir dir;

    std::optional<test::Child> sim;
    const std::string port =
        startSim(dir, sim, {"--events", std::to_string(kEvents), "--seed", "3"});
    ASSERT_FALSE(port.empty()) << "ixan-sim did not start: " << test::readFile(dir.file("sim.err"));
    // interval=300 means the device is polled only once within the test, which the final count
    // relies on.
    const std::string database = makeInstallation(
        dir, "[127.0.0.1]\nport=" + port + "\nuser=Service\npass=Fenwix\ninterval=300\n");

    // The socket is bound before pollwerk starts, so its first notification has somewhere to go.
    test::NotifySocket notify(dir.file("notify"));
    test::Child pollwerk(servicePollwerk(dir, {}));

    EXPECT_EQ(notify.receiveState(5s), std::optional<std::string>("READY=1"));
    long long rows = -1;
    // rows starts at -1, so the 50 ms polling runs at least once. It stops as soon as all seven
    // events are counted, or after 10 s.
    for (auto deadline = Clock::now() + 10s; rows < kEvents && Clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
        rows = rowCount(database);
    }
    EXPECT_EQ(rows, kEvents) << "activity log:\n" << test::readFile(dir.file("ixan.log"));

    ASSERT_EQ(::kill(pollwerk.pid(), SIGTERM), 0);
    // SIGTERM is expected to produce STOPPING=1 within 2 s, followed by a clean exit with status
    // 0.
    EXPECT_EQ(notify.receiveState(2s), std::optional<std::string>("STOPPING=1"));
    const std::optional<int> status = pollwerk.waitFor(3s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // The first two activity log messages are the start-up line and the first device being
    // processed.
    const std::vector<std::string> log = test::logMessages(dir.file("ixan.log"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "starting system service IXAN");
    EXPECT_EQ(log[1], "processing node: 127.0.0.1");
    EXPECT_EQ(rowCount(database), kEvents) << "interval 300: the device is polled once";
}

TEST(ServiceEndToEndTest, ReportsHealthAndFeedsTheWatchdogThroughALongPoll) {
    constexpr int kEvents = 7;
    // Each answer takes 2.5 s, longer than the watchdog interval of 1.5 s.
    test::TempDir dir;
    std::optional<test::Child> sim;
    const std::string port = startSim(
        dir, sim, {"--events", std::to_string(kEvents), "--seed", "4", "--delay-ms", "2500"});
    ASSERT_FALSE(port.empty()) << "ixan-sim did not start: " << test::readFile(dir.file("sim.err"));
    // The second device refuses every connection and is tried every cycle.
    const std::string database = makeInstallation(
        dir, "[127.0.0.1]\nport=" + port +
                 "\nuser=Service\npass=Fenwix\ninterval=300\n[127.0.0.2]\nport=1\ninterval=-1\n");
    // RUNTIME_DIRECTORY points here. The per-device JSON files read later appear under its devices
    // folder.
    std::filesystem::create_directory(dir.file("run"));

    test::NotifySocket notify(dir.file("notify"));
    test::Child pollwerk(servicePollwerk(
        dir, {{"WATCHDOG_USEC", "1500000"}, {"RUNTIME_DIRECTORY", dir.file("run")}}));

    std::vector<Clock::time_point> pings;
    std::vector<std::string> statuses;
    bool ready = false;
    // Collects raw messages for 7 s instead of using receiveState, because the pings and status
    // lines are what is being measured. Pings that arrive before READY=1 are not counted.
    for (auto end = Clock::now() + 7s; Clock::now() < end;) {
        const std::optional<std::string> m = notify.receive(100ms);
        if (!m) {
            continue;
        }
        if (*m == "READY=1") {
            ready = true;
        } else if (*m == "WATCHDOG=1" && ready) {
            pings.push_back(Clock::now());
        } else if (m->rfind("STATUS=", 0) == 0) {
            // substr(7) drops the "STATUS=" prefix.
            statuses.push_back(m->substr(7));
        }
    }
    EXPECT_TRUE(ready);
    ASSERT_GE(pings.size(), 6u) << "a ping every 0.5 s";
    long long longestGapMs = 0;
    // Finds the longest interval between consecutive pings. With a ping every 0.5 s it should stay
    // well below the 1.5 s limit.
    for (std::size_t i = 1; i < pings.size(); ++i) {
        longestGapMs = std::max<long long>(
            longestGapMs,
            std::chrono::duration_cast<std::chrono::milliseconds>(pings[i] - pings[i - 1]).count());
    }
    EXPECT_LT(longestGapMs, 1500) << "the pings must go on while a device takes 2.5 s";
    EXPECT_EQ(rowCount(database), kEvents);

    ASSERT_FALSE(statuses.empty());
    // The first status comes before any poll: two devices configured, none polled yet.
    EXPECT_EQ(statuses.front(), "2 devices, 0 polled, 0 failing; 0 exports waiting in the spool");
    const std::string last = statuses.back();
    EXPECT_NE(last.find("2 devices, 2 polled, 1 failing (127.0.0.2:1); "), std::string::npos)
        << last;
    EXPECT_NE(last.find("events stored in the last poll at "), std::string::npos) << last;
    EXPECT_NE(last.find("; last cycle "), std::string::npos) << last;
    // At least one status must report the seven events from the simulated device's single poll.
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& s) {
        return s.find(std::to_string(kEvents) + " events stored in the last poll") !=
               std::string::npos;
    })) << "the cycle that stored the device's events";

    const std::string ok = test::readFile(dir.file("run/devices/127.0.0.1_" + port + ".json"));
    EXPECT_NE(ok.find("\"state\": \"ok\""), std::string::npos) << ok;
    EXPECT_NE(ok.find("\"events_stored_last\": " + std::to_string(kEvents)), std::string::npos)
        << ok;
    const std::string failing = test::readFile(dir.file("run/devices/127.0.0.2_1.json"));
    EXPECT_NE(failing.find("\"state\": \"failing\""), std::string::npos) << failing;
    EXPECT_NE(failing.find("\"last_error\": \"CInternetException was thrown: "), std::string::npos)
        << failing;

    ASSERT_EQ(::kill(pollwerk.pid(), SIGTERM), 0);
    const std::optional<int> status = pollwerk.waitFor(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string journal = test::readFile(dir.file("stderr"));
    std::size_t lines = 0;
    // Counts the occurrences. ++at starts the next search one past the last match, so the same
    // line is not found twice.
    for (std::size_t at = 0;
         (at = journal.find("<3>device 127.0.0.2:1: poll failed", at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << "one journal line, not one per failed attempt:\n" << journal;
}

}  // namespace
}  // namespace ixan
