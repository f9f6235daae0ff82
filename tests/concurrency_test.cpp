// Many devices at once, on loopback with ixan-sim: healthy, silent, trickling and refusing
// devices in one cycle, the deadline, the stop of the service in the middle of trickling
// exchanges, and the memory of a large answer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "events/tests/event_store_fixture.h"
#include "events/tests/stored_rows.h"
#include "service/tests/notify_socket.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Together these mean the first test waits for 12 × 30 = 360 stored rows from the healthy devices.
constexpr int kHealthy = 12;
constexpr int kEvents = 30;

// pollwerk started with the test's settings store; output into files.
class Pollwerk {
  public:
    Pollwerk(const std::vector<std::string>& args, const std::string& registry,
             const std::string& notify, const std::string& out, const std::string& err) {
        // When fork fails, pid_ stays negative, so the destructor sends no signal.
        pid_ = ::fork();
        if (pid_ == 0) {
            // Inherited values must not reach the child: the test runner's own notify socket, or a
            // proxy that would send loopback HTTP elsewhere.
            for (const char* name :
                 {"NOTIFY_SOCKET", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
                ::unsetenv(name);
            }
            ::setenv("IXAN_REGISTRY", registry.c_str(), 1);
            if (!notify.empty()) {
                ::setenv("NOTIFY_SOCKET", notify.c_str(), 1);
            }
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Standard input comes from /dev/null, so the program never waits on the terminal.
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            // argv[0] is the program path itself, followed by the test's arguments and the
            // terminating null execv needs.
            std::vector<char*> argv{const_cast<char*>(IXAN_POLLWERK_PATH)};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(IXAN_POLLWERK_PATH, argv.data());
            ::_exit(127);
        }
    }
    Pollwerk(const Pollwerk&) = delete;
    Pollwerk& operator=(const Pollwerk&) = delete;
    // A child still running at the end is killed and reaped so that no pollwerk outlives its test.
    // ended_ prevents signalling a pid that was already reaped and may belong to another process
    // by now.
    ~Pollwerk() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The wait status once it has ended, with its resource use; nothing after the time.
    std::optional<int> waitFor(std::chrono::milliseconds timeout, rusage* usage = nullptr) {
        const auto end = Clock::now() + timeout;
        rusage own{};
        for (;;) {
            int status = 0;
            const pid_t r = ::wait4(pid_, &status, WNOHANG, usage != nullptr ? usage : &own);
            if (r == pid_) {
                ended_ = true;
                return status;
            }
            if (r < 0 || Clock::now() > end) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// The predicate is checked before the clock, so a condition that already holds gives true even
// with a zero time-out.
bool waitUntil(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!holds()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The search resumes one character after each hit, so overlapping hits count: "aa" in "aaa" gives
// 2.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) {
        ++n;
    }
    return n;
}

std::unique_ptr<test::SimProcess> startSim(std::vector<std::string> args, int devices) {
    for (int i = 0; i < devices; ++i) {
        args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
    }
    std::string error;
    auto sim = test::SimProcess::start(args, devices, error);
    EXPECT_TRUE(sim) << error;
    return sim;
}

class Concurrency : public testing::Test {
  protected:
    void SetUp() override {
        // The settings store points the program at this test's configuration and database.
        test::writeFile(registry_, "path=" + config_ + "\nmdb_path=" + db_ + "\n");
        ASSERT_TRUE(test::createEventDatabase(db_));
    }

    // interval=3600 keeps any device from being polled a second time within a test's time.
    static std::string section(int port, const std::string& extra = {}) {
        return "[127.0.0.1]\nport=" + std::to_string(port) +
               "\nuser=Service\npass=Fenwix\ninterval=3600\n" + extra;
    }

    void writeConfig(const std::string& global, const std::string& devices) {
        // The extra [Global] settings come before the device sections so that they stay inside
        // [Global].
        test::writeFile(config_, "[Global]\ndsn=nodsn\nlog=" + log_ + "\n" + global + devices);
    }

    std::size_t storedRows() { return test::readEventRows(db_).size(); }

    test::TempDir dir_;
    std::string registry_ = dir_.file("registry");
    std::string config_ = dir_.file("ixan.ini");
    std::string log_ = dir_.file("ixansys.log");
    std::string db_ = dir_.file("ixan_log.db");
};

// Healthy devices are stored while silent and trickling ones still run; those end at
// their deadline (the device's own, or [Global]'s), refused ones at once, and the cycle
// ends when the last exchange has ended.
TEST_F(Concurrency, HealthyDevicesAreStoredWhileOthersRunIntoTheirLimits) {
    auto healthy = startSim({"--events", std::to_string(kEvents), "--threads", "1"}, kHealthy);
    // Silent devices answer after 600 s, far beyond any deadline here; trickling ones send their
    // answer slowly, and the refusing one answers 401.
    auto silent = startSim({"--delay-ms", "600000", "--threads", "1"}, 3);
    auto trickling = startSim({"--trickle", "40", "--events", "400", "--threads", "1"}, 2);
    auto refusing = startSim({"--status", "401", "--threads", "1"}, 1);
    ASSERT_TRUE(healthy && silent && trickling && refusing);
    std::string devices;
    // The silent and trickling sections are interleaved ahead of the healthy ones, so they take
    // pool slots first. Only the first trickling device has its own deadline of 2 s; the second
    // falls back to the global 4 s.
    for (int i = 0; i < kHealthy; ++i) {
        // the silent ones first in the file: a cycle must not wait for them
        if (i < 3) {
            devices += section(silent->ports()[static_cast<std::size_t>(i)]);
        }
        if (i < 2) {
            devices += section(trickling->ports()[static_cast<std::size_t>(i)],
                               i == 0 ? "deadline=2\n" : "");
        }
        devices += section(healthy->ports()[static_cast<std::size_t>(i)]);
    }
    devices += section(refusing->port());
    writeConfig("deadline=4\nparallel=8\n", devices);

    const auto began = Clock::now();
    Pollwerk debug({"debug"}, registry_, "", dir_.file("stdout"), dir_.file("stderr"));
    // The wait is on the row count rather than the process's end, so that storing can be timed
    // apart from the cycle's end.
    ASSERT_TRUE(waitUntil([&] { return storedRows() == kHealthy * kEvents; }, 20s))
        << storedRows() << " rows\n"
        << test::readFile(log_);
    const long long storedAfter = msSince(began);
    const std::optional<int> status = debug.waitFor(20s);
    const long long endedAfter = msSince(began);
    ASSERT_TRUE(status) << "debug must end once every exchange has ended";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::cout << "healthy devices stored after " << storedAfter << " ms, cycle over after "
              << endedAfter << " ms\n";
    // Eight at a time, three held by silent devices until 4 s: the healthy ones are done
    // long before that.
    EXPECT_LT(storedAfter, 3000) << "healthy devices must not wait for silent ones";
    // Three silent devices each hold their exchange for the whole 4 s deadline, so the cycle
    // cannot end before about 4 s.
    EXPECT_GE(endedAfter, 3900) << "silent devices are given their whole deadline";
    EXPECT_LT(endedAfter, 12000);

    const std::string log = test::readFile(log_);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(count(log, " CInternetException was thrown: no complete answer from 127.0.0.1:" +
                                 std::to_string(silent->ports()[static_cast<std::size_t>(i)]) +
                                 " within its deadline of 4 s, transfer abandoned\n"),
                  1u)
            << log;
    }
    EXPECT_EQ(count(log, " CInternetException was thrown: no complete answer from 127.0.0.1:" +
                             std::to_string(trickling->ports()[0]) +
                             " within its deadline of 2 s, transfer abandoned\n"),
              1u)
        << "a device's own deadline\n"
        << log;
    EXPECT_EQ(count(log, " FAILED HTTP Status Code: 401\n"), 1u) << log;
    // 12 healthy + 3 silent + 2 trickling + 1 refusing = 18 polls.
    EXPECT_EQ(count(log, " processing node: 127.0.0.1\n"), std::size_t{kHealthy + 3 + 2 + 1});
    // Every device except the healthy ones fails: 3 silent, 2 trickling and 1 refusing.
    EXPECT_EQ(count(log, " unable to get data from 127.0.0.1:"), 3u + 2u + 1u) << log;
    const std::string out = test::readFile(dir_.file("stdout"));
    // One "last run: 0" line per device is expected on standard output, again 18.
    EXPECT_EQ(count(out, "last run: 0\n"), std::size_t{kHealthy + 3 + 2 + 1});
    EXPECT_TRUE(std::filesystem::is_empty(dir_.file("spool"))) << "nothing half-written is left";
}

// systemd's stop: STOPPING=1 at once, the exchanges in flight broken off, the process gone
// well within systemd's time-out however many devices trickle or stay silent.
TEST_F(Concurrency, AStopBreaksOffTricklingAndSilentExchanges) {
    auto trickling = startSim({"--trickle", "5", "--events", "400", "--threads", "1"}, 6);
    auto silent = startSim({"--delay-ms", "600000", "--threads", "1"}, 6);
    ASSERT_TRUE(trickling && silent);
    std::string devices;
    for (std::size_t i = 0; i < 6; ++i) {
        // Each of the 12 sections pairs a trickling and a silent device, all 12 exchanges left in
        // flight when the stop arrives.
        devices += section(trickling->ports()[i]) + section(silent->ports()[i]);
    }
    writeConfig("", devices);
    test::NotifySocket notify(dir_.file("notify"));
    Pollwerk service({}, registry_, notify.path(), dir_.file("stdout"), dir_.file("stderr"));
    ASSERT_EQ(notify.receiveState(10s), std::optional<std::string>("READY=1"));
    // All 12 "processing node" lines must be written before the signal, so every exchange is
    // really running when it is broken off.
    ASSERT_TRUE(
        waitUntil([&] { return count(test::readFile(log_), "processing node: ") >= 12; }, 10s))
        << test::readFile(log_);
    std::this_thread::sleep_for(1500ms);  // bytes trickle in meanwhile

    const auto sent = Clock::now();
    ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
    EXPECT_EQ(notify.receiveState(2s), std::optional<std::string>("STOPPING=1"));
    const long long pendingMs = msSince(sent);
    const std::optional<int> status = service.waitFor(10s);
    const long long exitMs = msSince(sent);
    ASSERT_TRUE(status) << "the service must end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::cout << "stop pending after " << pendingMs << " ms, exit after " << exitMs << " ms\n";
    // STOPPING=1 must come almost at once, well before any exchange has ended.
    EXPECT_LT(pendingMs, 200);
    EXPECT_LT(exitMs, 5000);
    const std::string log = test::readFile(log_);
    // Every one of the 12 exchanges must be reported as broken off by the stop, and none as a
    // device that sent nothing.
    EXPECT_EQ(count(log, " abandoned: the collector stops\n"), 12u) << log;
    EXPECT_EQ(count(log, "no data received from host"), 0u) << log;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.file("spool"))) << "nothing half-written is left";
}

// A body of 200 MB goes through the spool file, not through memory.
TEST_F(Concurrency, ALargeAnswerNeedsNoMoreMemoryThanASmallOne) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory would push the resident size beyond any bound that says
    // something about the program.
    GTEST_SKIP() << "the sanitizer's own memory hides what the program needs";
#endif
    auto big = startSim({"--oversize", "200000000", "--events", "200", "--threads", "1"}, 1);
    ASSERT_TRUE(big);
    writeConfig("", section(big->port()));
    // Standard output goes to /dev/null so that no output file adds to what the run writes.
    Pollwerk debug({"debug"}, registry_, "", "/dev/null", dir_.file("stderr"));
    rusage usage{};
    const std::optional<int> status = debug.waitFor(120s, &usage);
    ASSERT_TRUE(status) << "pollwerk debug did not end in time";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives MiB; a 200 MB body held in
    // memory would exceed 64 MiB several times over.
    const long peakMiB = usage.ru_maxrss / 1024;
    std::cout << "peak memory " << peakMiB << " MiB for a 200 MB answer\n";
    EXPECT_LT(peakMiB, 64) << "peak resident memory in MiB";
    const std::string log = test::readFile(log_);
    EXPECT_EQ(count(log, "CInternetException"), 0u) << log;
    // Exactly 200 rows are expected, one per event, with the oversized answer's repetitions stored
    // only once.
    EXPECT_EQ(storedRows(), 200u) << "the repeated records are stored once";
}

}  // namespace
}  // namespace ixan
