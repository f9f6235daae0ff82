/*
 * Runs serviceMain from a ServiceRuntime against a fake service host and checks which states it
 * reports, when poll cycles run and how each control is answered. ServiceRuntimeTest fills the
 * runtime with the fake host, an activity log in a temporary folder and a TestCycle as the poll
 * cycle, then runs serviceMain on a thread of its own. Tests deliver controls through the host,
 * then read back the host's recorded calls, the cycle's start and return times and the log lines.
 * HeldCycleTest blocks the first cycle so that a control can land while a cycle runs. The last two
 * tests check StopEvent alone: it stays signalled once set, and it wakes a waiter on another
 * thread.
 */
#include "service/service_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/config.h"
#include "service/tests/fake_service_host.h"
#include "service/tests/test_support.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FakeServiceHost;
using test::HostCall;

// Milliseconds from a to b, truncated to whole milliseconds; the result is negative when b is
// earlier than a, which the lower-bound checks would catch.
long long msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// Gives each state the spelling used in the expected strings; "?" is returned only for a value
// outside the four enumerators.
const char* stateName(ServiceState s) {
    switch (s) {
        case ServiceState::Stopped:
            return "STOPPED";
        case ServiceState::StartPending:
            return "START_PENDING";
        case ServiceState::StopPending:
            return "STOP_PENDING";
        case ServiceState::Running:
            return "RUNNING";
    }
    return "?";
}

// Joins the names with single spaces and no trailing space, so {Running, StopPending} gives
// "RUNNING STOP_PENDING" and an empty list gives an empty string.
std::string describe(const std::vector<ServiceState>& states) {
    std::string out;
    for (ServiceState s : states) {
        out += out.empty() ? "" : " ";
        out += stateName(s);
    }
    return out;
}

// A poll cycle that records when it starts and, while held, blocks until released.
class TestCycle {
  public:
    // Held cycles block until release().
    void hold() {
        // Must be called before start(), so that the first cycle already blocks inside operator()
        // until release().
        std::lock_guard lock(mutex_);
        hold_ = true;
    }

    // Runs on the service thread as runtime_.runPollCycle. The start time is stored and announced
    // before blocking, so waitStarted counts a held cycle as started; wait gives up the mutex
    // meanwhile, so release() and the readers can take it.
    void operator()() {
        std::unique_lock lock(mutex_);
        starts_.push_back(Clock::now());
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_; });
        returns_.push_back(Clock::now());
    }
    // True once at least n cycles have started, false if the timeout passes first; because
    // changed_ also serves the hold, each notify_all wakes every waiter to re-check its own
    // predicate.
    bool waitStarted(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return starts_.size() >= n; });
    }
    // Frees the cycle held now and every later one, since hold_ stays false from here on.
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    // Copies under the lock, so the caller gets a consistent snapshot while the service thread may
    // still append.
    std::vector<Clock::time_point> starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    std::vector<Clock::time_point> returns() {
        std::lock_guard lock(mutex_);
        return returns_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    std::vector<Clock::time_point> starts_;
    std::vector<Clock::time_point> returns_;
};

// Owns the fake host, the log and the cycle that serviceMain uses through runtime_; all of them
// must outlive the service thread, which TearDown ends.
class ServiceRuntimeTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // A failed test must not leave the service thread running.
        cycle_.release();
        // Sends Stop every 20 ms for up to about 2 s until the thread reports that it returned, so
        // a stop that came before the loop could act is followed by another; the cycle was
        // released first so the loop can reach its stop check.
        for (int i = 0; i < 100 && !returned_; ++i) {
            host_.deliver(ServiceControl::Stop);
            std::this_thread::sleep_for(20ms);
        }
        // joinWithin may already have joined; a std::thread that is still joinable when destroyed
        // terminates the process.
        if (service_.joinable()) {
            service_.join();
        }
    }

    // args becomes serviceMain's argument list; factory lets a test replace how the stop event is
    // made, which by default is the real StopEvent::create.
    void start(std::vector<std::string> args = {"IXAN"},
               StopEventFactory factory = &StopEvent::create) {
        // Every runtime_ field is set before the thread is created, so the service thread sees
        // them without further locking.
        runtime_.host = &host_;
        runtime_.log = &log_;
        runtime_.runPollCycle = [this] { cycle_(); };
        runtime_.createStopEvent = factory;
        // args is captured by value because the thread outlives this call; returned_ is set only
        // once serviceMain has come back.
        service_ = std::thread([this, args] {
            serviceMain(args, runtime_);
            returned_ = true;
        });
    }

    // Polls returned_ every millisecond and joins only after it is set, so it never blocks on a
    // thread that still runs; on false the thread is left for TearDown.
    bool joinWithin(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!returned_ && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        if (!returned_) {
            return false;
        }
        service_.join();
        return true;
    }

    std::vector<std::string> log() { return test::logMessages(dir_.file("ixan.log")); }

    // Declared before log_ because members are built in declaration order and log_ takes its path
    // from dir_.
    test::TempDir dir_;
    ActivityLog log_{dir_.file("ixan.log")};
    FakeServiceHost host_;
    TestCycle cycle_;
    ServiceRuntime runtime_;
    std::thread service_;
    std::atomic<bool> returned_{false};
};

// Holds the cycle in SetUp, before any test calls start(), so the first cycle blocks until the
// test releases it.
class HeldCycleTest : public ServiceRuntimeTest {
  protected:
    void SetUp() override {
        ServiceRuntimeTest::SetUp();
        cycle_.hold();
    }
};

TEST_F(ServiceRuntimeTest, StopWhileWaitingEndsWithinMilliseconds) {
    start({"IXAN-second"});
    ASSERT_TRUE(host_.waitForReports(ServiceState::Running, 1, 2s));

    const auto before = Clock::now();
    // The first cycle is about a second away, so this stop falls into the wait before any cycle.
    EXPECT_EQ(host_.deliver(ServiceControl::Stop), std::optional<std::uint32_t>(0));
    ASSERT_TRUE(host_.waitForReports(ServiceState::Stopped, 1, 2s));
    ASSERT_TRUE(joinWithin(1s));

    const std::vector<HostCall> calls = host_.calls();
    // One Register call followed by exactly three status reports; calls[3] is the stopped report
    // used for the timing.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, HostCall::Register);
    EXPECT_EQ(calls[0].serviceName, "IXAN-second");
    EXPECT_EQ(describe(host_.reportedStates()), "RUNNING STOP_PENDING STOPPED");
    // Every status report, the stopped one included, must carry the same accepted-controls value.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        const ServiceStatus& s = calls[i].status;
        EXPECT_EQ(s.controlsAccepted, 0x5u) << "report " << i;
    }
    const long long stopMs = msBetween(before, calls[3].at);
    std::cout << "stop while waiting: stopped " << stopMs << " ms after the control\n";
    EXPECT_LT(stopMs, 100) << "a stop during the wait must end the loop at once";
    EXPECT_TRUE(cycle_.starts().empty()) << "no cycle may start after the stop";
    // The start message names the service by its fixed name.
    EXPECT_EQ(log(), std::vector<std::string>{"starting system service IXAN"});
}

TEST_F(ServiceRuntimeTest, ShutdownIsHandledLikeStop) {
    start();
    ASSERT_TRUE(host_.waitForReports(ServiceState::Running, 1, 2s));
    EXPECT_EQ(host_.deliver(ServiceControl::Shutdown), std::optional<std::uint32_t>(0));
    ASSERT_TRUE(joinWithin(1s));
    EXPECT_EQ(describe(host_.reportedStates()), "RUNNING STOP_PENDING STOPPED");
}

TEST_F(ServiceRuntimeTest, CyclesStartAboutOneSecondApartPlusTheRest) {
    start();
    ASSERT_TRUE(host_.waitForReports(ServiceState::Running, 1, 2s));
    const Clock::time_point running = host_.calls().back().at;
    // The first start comes after about 1 s and the next two after gaps of about 1.1 s each, so 6
    // s leaves room.
    ASSERT_TRUE(cycle_.waitStarted(3, 6s));
    host_.deliver(ServiceControl::Stop);
    ASSERT_TRUE(joinWithin(2s));

    const std::vector<Clock::time_point> starts = cycle_.starts();
    const long long first = msBetween(running, starts[0]);
    std::cout << "first cycle " << first << " ms after the running report\n";
    // Only the one-second wait comes before the first cycle; 990 allows about 10 ms of timer
    // slack.
    EXPECT_GE(first, 990);
    EXPECT_LT(first, 1500);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const long long gap = msBetween(starts[i - 1], starts[i]);
        std::cout << "cycle " << i << " -> " << i + 1 << ": " << gap << " ms\n";
        // Each later gap holds the rest of about 100 ms after a cycle plus the wait, hence the
        // bound of 1090.
        EXPECT_GE(gap, 1090) << "between cycle " << i << " and " << i + 1;
        EXPECT_LT(gap, 1600) << "between cycle " << i << " and " << i + 1;
    }
}

TEST_F(HeldCycleTest, StopDuringCycleIsHonouredAfterTheCycleReturns) {
    start();
    // Waiting for the start makes sure the stop lands while the cycle is blocked, not during the
    // wait.
    ASSERT_TRUE(cycle_.waitStarted(1, 3s));

    const auto control = Clock::now();
    EXPECT_EQ(host_.deliver(ServiceControl::Stop), std::optional<std::uint32_t>(0));
    // deliver runs the handler on this thread, which must report STOP_PENDING and return while the
    // service thread is still inside the cycle.
    EXPECT_LT(msBetween(control, Clock::now()), 100) << "the handler must not wait for the cycle";
    EXPECT_EQ(describe(host_.reportedStates()), "RUNNING STOP_PENDING");

    // While the cycle stays blocked the loop cannot reach its stop check, so no STOPPED may appear
    // in these 300 ms.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(describe(host_.reportedStates()), "RUNNING STOP_PENDING")
        << "stopped reported while the cycle still runs";

    cycle_.release();
    ASSERT_TRUE(joinWithin(2s));
    EXPECT_EQ(describe(host_.reportedStates()), "RUNNING STOP_PENDING STOPPED");
    const long long afterCycle = msBetween(cycle_.returns().at(0), host_.calls().back().at);
    std::cout << "stopped " << afterCycle << " ms after the cycle returned\n";
    // The rest of about 100 ms after the cycle runs before the loop acts on the set event; 95
    // allows 5 ms of slack.
    EXPECT_GE(afterCycle, 95) << "the rest after the cycle comes first";
    EXPECT_LT(afterCycle, 400);
    EXPECT_EQ(cycle_.starts().size(), 1u) << "no further cycle after the stop";
}

TEST_F(HeldCycleTest, SecondStopAndInterrogationWhileStopPendingGiveOneStopped) {
    start();
    ASSERT_TRUE(cycle_.waitStarted(1, 3s));
    // Each Stop reports STOP_PENDING again and sets the event that is already set; Interrogate
    // answers RUNNING even though a stop is pending; the loop still ends once, after the cycle.
    host_.deliver(ServiceControl::Stop);
    host_.deliver(ServiceControl::Stop);
    host_.deliver(ServiceControl::Interrogate);
    cycle_.release();
    ASSERT_TRUE(joinWithin(2s));
    EXPECT_EQ(describe(host_.reportedStates()),
              "RUNNING STOP_PENDING STOP_PENDING RUNNING STOPPED");
    EXPECT_EQ(cycle_.starts().size(), 1u);
    EXPECT_EQ(log(), std::vector<std::string>{"starting system service IXAN"})
        << "setting the event twice is no error";
}

TEST_F(ServiceRuntimeTest, OtherControlsAreAnsweredWithRunningAndChangeNothing) {
    struct Case {
        std::uint32_t code;
        const char* what;
    };
    // Raw codes are cast to ServiceControl, so an unrecognized value such as 16 reaches the
    // handler just as the named ones do.
    const Case cases[] = {
        {2, "pause"}, {3, "continue"}, {4, "interrogate"}, {0x10, "unknown code 16"}};
    start();
    ASSERT_TRUE(host_.waitForReports(ServiceState::Running, 1, 2s));
    // Number of RUNNING reports expected so far: the initial one plus one for each control
    // answered.
    std::size_t running = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(host_.deliver(static_cast<ServiceControl>(c.code)),
                  std::optional<std::uint32_t>(0))
            << c.what;
        ++running;
        EXPECT_TRUE(host_.waitForReports(ServiceState::Running, running, 1s)) << c.what;
        EXPECT_EQ(host_.reportedStates().back(), ServiceState::Running) << c.what;
    }
    // The loop goes on polling.
    EXPECT_TRUE(cycle_.waitStarted(1, 3s));
    host_.deliver(ServiceControl::Stop);
    ASSERT_TRUE(joinWithin(2s));
    EXPECT_EQ(describe(host_.reportedStates()),
              "RUNNING RUNNING RUNNING RUNNING RUNNING STOP_PENDING STOPPED");
}

// A parameter change (SIGHUP) never breaks into a cycle: the reload runs after the cycle
// in progress has returned, before the next one. What waits in the spool is stored once
// at start, before the first cycle.
TEST_F(HeldCycleTest, AParameterChangeReloadsBetweenCyclesAndTheStartRunsFirst) {
    // order is written from the service thread (start, reload) and from this thread (the notes),
    // hence the mutex.
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        order.push_back(what);
    };
    runtime_.atStart = [&] { note("start"); };
    runtime_.reloadConfiguration = [&] { note("reload"); };
    start();
    ASSERT_TRUE(cycle_.waitStarted(1, 3s));
    note("cycle 1 runs");
    // Both changes arrive while cycle 1 is held; the 300 ms sleep would let a reload that broke
    // into the cycle show up before "cycle 1 returns".
    EXPECT_EQ(host_.deliver(ServiceControl::ParamChange), std::optional<std::uint32_t>(0));
    EXPECT_EQ(host_.deliver(ServiceControl::ParamChange), std::optional<std::uint32_t>(0));
    std::this_thread::sleep_for(300ms);
    note("cycle 1 returns");
    cycle_.release();
    // A second start shows the loop has gone past the reload point before the stop is sent.
    ASSERT_TRUE(cycle_.waitStarted(2, 3s));
    host_.deliver(ServiceControl::Stop);
    ASSERT_TRUE(joinWithin(3s));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order,
              (std::vector<std::string>{"start", "cycle 1 runs", "cycle 1 returns", "reload"}))
        << "two changes during one cycle give one reload";
    EXPECT_EQ(describe(host_.reportedStates()), "RUNNING STOP_PENDING STOPPED")
        << "a parameter change is no state change to report";
}

TEST_F(ServiceRuntimeTest, FailedStatusReportsAreLoggedAndTheServiceCarriesOn) {
    // Every report fails in the fake host, yet the host still records its state, so the state
    // sequence is unchanged while each of the three reports adds one log line.
    host_.failReports = true;
    start();
    ASSERT_TRUE(host_.waitForReports(ServiceState::Running, 1, 2s));
    host_.deliver(ServiceControl::Stop);
    ASSERT_TRUE(joinWithin(2s));
    EXPECT_EQ(describe(host_.reportedStates()), "RUNNING STOP_PENDING STOPPED");
    EXPECT_EQ(log(),
              (std::vector<std::string>{
                  "starting system service IXAN", "error in api call SetServiceStatus",
                  "error in api call SetServiceStatus", "error in api call SetServiceStatus"}));
}

TEST_F(ServiceRuntimeTest, WithoutStopEventTheServiceReportsStoppedAndReturns) {
    // The factory returns no event; serviceMain must then log the CreateEvent error, report only
    // STOPPED and return without running a cycle.
    start({"IXAN"}, [] { return std::optional<StopEvent>(); });
    ASSERT_TRUE(joinWithin(1s)) << "serviceMain must return when it cannot be stopped";
    EXPECT_EQ(describe(host_.reportedStates()), "STOPPED");
    EXPECT_EQ(log(), std::vector<std::string>{"error in api call CreateEvent"});
    EXPECT_TRUE(cycle_.starts().empty());
    // deliver gives no value when no handler answers, so after the stopped report the handler must
    // no longer be reachable.
    EXPECT_FALSE(host_.deliver(ServiceControl::Stop).has_value())
        << "no control may reach the handler after the stopped report";
}

TEST(StopEventTest, StaysSetOnceSet) {
    std::optional<StopEvent> event = StopEvent::create();
    ASSERT_TRUE(event);
    // A zero timeout checks the event without blocking; an event not yet set times out.
    EXPECT_EQ(event->wait(0ms), WaitResult::TimedOut);
    const auto before = Clock::now();
    EXPECT_EQ(event->wait(50ms), WaitResult::TimedOut);
    // 45 rather than 50 allows for timer granularity.
    EXPECT_GE(msBetween(before, Clock::now()), 45);
    // set succeeds again on an event that is already set.
    EXPECT_TRUE(event->set());
    EXPECT_TRUE(event->set());
    // Each wait reports Signalled, so waiting does not consume the signal.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(event->wait(1000ms), WaitResult::Signalled) << "wait " << i;
    }
}

TEST(StopEventTest, SetFromAnotherThreadWakesTheWaiter) {
    std::optional<StopEvent> event = StopEvent::create();
    ASSERT_TRUE(event);
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        event->set();
    });
    const auto before = Clock::now();
    // The setter's set about 50 ms in must wake this wait long before its 2 s timeout; 500 leaves
    // room for scheduling delay.
    EXPECT_EQ(event->wait(2000ms), WaitResult::Signalled);
    EXPECT_LT(msBetween(before, Clock::now()), 500);
    // The setter captures event by reference, so it must be joined before event goes out of scope.
    setter.join();
}

}  // namespace
}  // namespace ixan
