// The real pollwerk binary under the sd_notify protocol, with the test in the role of
// systemd: a notify socket, the stop signals, and a device on loopback.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "service/tests/notify_socket.h"
#include "service/tests/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;
using test::NotifySocket;
using Clock = std::chrono::steady_clock;

// The exact text the binary must write to stdout when started without a usable NOTIFY_SOCKET, with
// the leading and trailing blank lines included.
const char* const kUsage =
    "\n"
    "IXAN Pollwerk - collects the event logs of IXAN devices\n"
    " usage: pollwerk command\n"
    " commands:\n"
    " installService       Installs the service\n"
    " uninstallService     Uninstalls the service\n"
    " configTest           Test the config file\n"
    "\n\n";

// Milliseconds elapsed since t, truncated to whole milliseconds.
long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Gives each test a private folder holding a registry file and a configuration that names one
// loopback device, and builds the options for running the pollwerk binary.
class DispatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The database (and the spool beside it) in the test's folder, never the system's.
        test::writeFile(dir_.file("registry"), "path=" + dir_.file("ixan.ini") +
                                                   "\nmdb_path=" + dir_.file("ixan_log.db") + "\n");
        // device_ is constructed with the fixture, before SetUp runs, so its port is already known
        // here.
        writeConfig(device_.port(), -1);
    }

    // Rewrites the whole file; a running child only sees the change when it reloads.
    void writeConfig(std::uint16_t port, int interval) {
        test::writeFile(dir_.file("ixan.ini"),
                        "[Global]\n"
                        "log=" +
                            dir_.file("ixan.log") +
                            "\n"
                            "dsn=nodsn\n"
                            "[127.0.0.1]\n"
                            "user=Service\n"
                            "pass=Fenwix\n"
                            "port=" +
                            std::to_string(port) + "\ninterval=" + std::to_string(interval) + "\n");
    }

    test::ChildOptions pollwerk(std::optional<std::string> notifySocket) {
        test::ChildOptions o;
        o.argv = {IXAN_POLLWERK_PATH};
        // Removes variables the runner may have set, so the child depends only on what this
        // builder sets; NOTIFY_SOCKET is among them so that nullopt really means unset.
        o.unset = {"NOTIFY_SOCKET",  "IXAN_SYSTEMD_UNIT_DIR",
                   "IXAN_SYSTEMCTL", "http_proxy",
                   "HTTP_PROXY",     "all_proxy",
                   "ALL_PROXY"};
        o.set = {{"IXAN_REGISTRY", dir_.file("registry")}};
        // nullopt leaves NOTIFY_SOCKET unset, while an empty string sets it to empty; the console
        // test checks both.
        if (notifySocket) {
            o.set.emplace_back("NOTIFY_SOCKET", *notifySocket);
        }
        o.stdoutPath = dir_.file("stdout");
        o.stderrPath = dir_.file("stderr");
        return o;
    }

    std::vector<std::string> log() { return test::logMessages(dir_.file("ixan.log")); }

    // Counts lines equal in full to message, not lines that merely contain it.
    std::size_t logCount(const std::string& message) {
        const std::vector<std::string> lines = log();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), message));
    }

    test::TempDir dir_;
    // Answers every request with the same empty success response and records when each request
    // came.
    test::LoopbackServer device_{{test::kEmptyOkResponse}};
};

// Runs each test once for every stop signal listed in the instantiation below.
class StopSignalTest : public DispatcherTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, ReadyPollsAndStopsOnTheSignal) {
    const int signal = GetParam();
    NotifySocket notify(dir_.file("notify"));
    test::Child child(pollwerk(notify.path()));

    EXPECT_EQ(notify.receiveState(5s), std::optional<std::string>("READY=1"));
    // Two requests show that at least one full wait between cycles has passed.
    ASSERT_TRUE(device_.waitForRequests(2, 5s)) << "the service must poll the device every cycle";
    // Stop right after a cycle has begun, so the signal falls into the rest or the wait.
    std::this_thread::sleep_for(300ms);

    const auto sent = Clock::now();
    ASSERT_EQ(::kill(child.pid(), signal), 0);
    EXPECT_EQ(notify.receiveState(2s), std::optional<std::string>("STOPPING=1"));
    // Time from the signal to the stop-pending report.
    const long long pendingMs = msSince(sent);
    EXPECT_EQ(notify.receiveState(2s), std::optional<std::string>("STATUS=stopped"));
    const std::optional<int> status = child.waitFor(2s);
    const long long exitMs = msSince(sent);
    ASSERT_TRUE(status) << "pollwerk did not end after signal " << signal;
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    std::cout << "signal " << signal << ": stop pending after " << pendingMs << " ms, exit after "
              << exitMs << " ms\n";
    EXPECT_LT(pendingMs, 200) << "stop pending must be reported at once";
    // 1000 ms covers a stop that arrives in the rest, which still runs to its end before the loop
    // stops.
    EXPECT_LT(exitMs, 1000) << "a stop outside a cycle ends within the rest after the cycle";

    // Taken after the exit; any later request would have to come from a poll after the stop.
    const std::size_t polls = device_.requestTimes().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(device_.requestTimes().size(), polls) << "no poll after the stop";
    const std::vector<std::string> lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "starting system service IXAN");
    EXPECT_EQ(logCount("error in api call SetServiceStatus"), 0u);
    // One "processing node" line per request, so the log and the device agree on the number of
    // polls.
    EXPECT_EQ(logCount("processing node: 127.0.0.1"), polls);
    // A short timeout is enough because the child has exited, so any further datagram would
    // already be queued.
    EXPECT_EQ(notify.receiveState(100ms), std::nullopt) << "nothing after the stopped report";
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, StopSignalTest, ::testing::Values(SIGTERM, SIGINT));

// systemctl reload sends SIGHUP: the service re-reads its configuration before its next
// cycle and runs on; hang-ups never end it.
TEST_F(DispatcherTest, HangUpReloadsTheConfigurationBetweenCycles) {
    NotifySocket notify(dir_.file("notify"));
    test::Child child(pollwerk(notify.path()));
    EXPECT_EQ(notify.receiveState(5s), std::optional<std::string>("READY=1"));
    ASSERT_TRUE(device_.waitForRequests(2, 5s));

    // A second device on another port; the rewritten configuration names only this one.
    test::LoopbackServer other{{test::kEmptyOkResponse}};
    writeConfig(other.port(), -1);
    // Three hang-ups 50 ms apart fall within one rest or wait and may merge into a single reload,
    // so the log check below asks for at least one.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::kill(child.pid(), SIGHUP), 0);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(other.waitForRequests(2, 5s)) << "the device of the new configuration is polled";
    const std::size_t before = device_.requestTimes().size();
    // 1500 ms spans more than one gap between cycles, so a leftover poll of the old device would
    // show up.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(device_.requestTimes().size(), before) << "the old device is polled no more";
    EXPECT_TRUE(child.running()) << "a hang-up must not end the service";
    EXPECT_GE(logCount("configuration reloaded from " + dir_.file("ixan.ini") + ": 1 devices"), 1u);

    // a configuration that cannot be read leaves the one in use
    std::filesystem::remove(dir_.file("ixan.ini"));
    ASSERT_EQ(::kill(child.pid(), SIGHUP), 0);
    // Counted after the hang-up; two more polls mean at least one cycle boundary, where the reload
    // is tried, has passed.
    const std::size_t polled = other.requestTimes().size();
    ASSERT_TRUE(other.waitForRequests(polled + 2, 5s));
    // Exactly one error line for the one hang-up, while polling of the new device goes on with the
    // configuration already loaded.
    EXPECT_EQ(logCount("[error] configuration not reloaded: " + dir_.file("ixan.ini") +
                       " cannot be read; the collector goes on with the configuration it has"),
              1u);

    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    const std::optional<int> status = child.waitFor(3s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(DispatcherTest, RepeatedStopSignalsEndTheServiceOnceWithExitCodeZero) {
    NotifySocket notify(dir_.file("notify"));
    test::Child child(pollwerk(notify.path()));
    ASSERT_EQ(notify.receiveState(5s), std::optional<std::string>("READY=1"));
    // Five signals are sent back to back, so the later ones arrive while the stop is already under
    // way.
    for (int i = 0; i < 5; ++i) {
        ::kill(child.pid(), SIGTERM);
    }
    const std::optional<int> status = child.waitFor(3s);
    ASSERT_TRUE(status);
    // A normal exit shows that no later signal fell back to its default action and killed the
    // process.
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    std::vector<std::string> messages;
    // Drains the socket until 100 ms pass without a datagram.
    while (std::optional<std::string> m = notify.receiveState(100ms)) {
        messages.push_back(*m);
    }
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "STATUS=stopped");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "STATUS=stopped"), 1);
    // STOPPING=1 may repeat, once per signal handled before the stop completes, but STATUS=stopped
    // comes once and last.
    EXPECT_GE(std::count(messages.begin(), messages.end(), "STOPPING=1"), 1);
}

TEST_F(DispatcherTest, UndeliverableReportsAreLoggedAsSetServiceStatus) {
    // The socket named does not exist: every sd_notify fails.
    test::Child child(pollwerk(dir_.file("no-such-socket")));
    // Polls the log for up to 5 s, since the running report is the first status the child sends.
    const auto deadline = Clock::now() + 5s;
    while (logCount("error in api call SetServiceStatus") == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // Exactly one at this point: only the running report has been tried before the stop.
    ASSERT_EQ(logCount("error in api call SetServiceStatus"), 1u) << "the running report";
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    const std::optional<int> status = child.waitFor(3s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::vector<std::string> lines = log();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "starting system service IXAN");
    EXPECT_EQ(lines[1], "error in api call SetServiceStatus");
    // Each of the three reports failed and was logged, yet the child still exited with 0.
    EXPECT_EQ(logCount("error in api call SetServiceStatus"), 3u)
        << "running, stop pending and stopped each failed";
}

TEST_F(DispatcherTest, StartedFromAConsolePrintsTheUsageText) {
    struct Case {
        const char* what;
        std::optional<std::string> notifySocket;
    };
    // Unset and empty must both be treated as not started by systemd.
    const Case cases[] = {{"NOTIFY_SOCKET unset", std::nullopt}, {"NOTIFY_SOCKET empty", ""}};
    for (const Case& c : cases) {
        // Each child is waited for before the next case starts, so the shared stdout file is read
        // only after the current child has ended.
        test::Child child(pollwerk(c.notifySocket));
        const std::optional<int> status = child.waitFor(5s);
        ASSERT_TRUE(status) << c.what << ": pollwerk did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.what;
        EXPECT_EQ(test::readFile(dir_.file("stdout")), kUsage) << c.what;
        EXPECT_EQ(logCount("starting system service IXAN"), 0u)
            << c.what << ": serviceMain must not run";
        // No poll may happen in either case, so the device's request list stays empty across both.
        EXPECT_TRUE(device_.requestTimes().empty()) << c.what;
    }
}

}  // namespace
}  // namespace ixan
