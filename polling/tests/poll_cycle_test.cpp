/*
 * Tests `isDue` and `runPollCycle` with fake dependencies. The clock is a field the test sets, the
 * fetch records each call and moves the clock forward, and the delivery records each body. Device
 * fields choose the outcome: user "fails" makes the fetch fail, user "empty" returns an empty
 * body, and host "locked" makes the store fail as busy. Tests run cycles one after another on the
 * same device list, because each cycle changes `lastRun`.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/activity_log.h"
#include "common/config.h"
#include "polling/poll_cycle.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

// A device is due when `now - lastRun` is strictly greater than the interval, worked out in 64
// bits. For example, 1180 - 1000 = 180 is not due and 181 is. A `lastRun` of 0 is always due, even
// with the largest interval. When the clock goes back, the difference is negative and the device
// is not due. The INT32_MAX rows check that the sum does not wrap.
TEST(IsDue, StrictlyMoreThanTheIntervalInSigned64Bit) {
    struct Case {
        std::int64_t lastRun;
        std::int32_t interval;
        std::int64_t now;
        bool due;
    };
    const Case cases[] = {
        {0, 180, 5, true},  // never polled
        {0, 2147483647, 0, true},
        {1000, 180, 1180, false},  // exactly the interval: not yet
        {1000, 180, 1181, true},
        {1000, 0, 1000, false},  // interval 0: from the next second on
        {1000, 0, 1001, true},
        {1000, -5, 1000, true},           // negative: every cycle
        {5000, 180, 5000 - 3600, false},  // clock set back an hour
        {5000, 180, 5181, true},
        {1'700'000'000, 2147483647, 1'700'000'000 + 2147483647LL, false},  // no 32-bit wrap
        {1'700'000'000, 2147483647, 1'700'000'000 + 2147483648LL, true},
        {1'700'000'000, -2147483647 - 1, 1'700'000'000, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDue(c.lastRun, c.interval, c.now), c.due)
            << "lastRun " << c.lastRun << " interval " << c.interval << " now " << c.now;
    }
}

class PollCycle : public testing::Test {
  protected:
    void SetUp() override {
        log_.setPath(dir_.file("ixansys.log"));
        deps_.now = [this] { return now_; };
        deps_.fetch = [this](const NodeEntry& d) {
            events_.push_back("fetch " + d.host + ":" + std::to_string(d.port));
            // The clock moves before the result returns. A `lastRun` equal to the time after the
            // fetch therefore shows the stamp is taken after the fetch, not before.
            now_ += fetchTakes_;  // the stamp is taken after the fetch
            FetchResult r;
            if (d.user == "fails") {
                r.status =
                    Status::error(ErrorKind::Connection, "CInternetException was thrown: refused");
            }
            // A failed or "empty" device gives an empty body, so no delivery follows; every other
            // device sends one line naming its host.
            r.body =
                d.user == "empty" || !r.status.ok() ? std::string() : "line of " + d.host + "\n";
            return r;
        };
        deps_.deliver = [this](const NodeEntry&, const std::string& body) {
            events_.push_back("store " + body);
            Delivery o;
            // Only a body from host "locked" fails to store, with a Busy error and nothing
            // inserted.
            const bool stored = body != "line of locked\n";
            o.inserted = stored ? 1 : 0;
            o.status =
                stored ? Status::success() : Status::error(ErrorKind::Busy, "database is locked");
            return o;
        };
        deps_.out = &out_;
    }

    // The port is left at its default, which the runs show as 80.
    static NodeEntry device(const std::string& host, std::int32_t interval,
                            const std::string& user = "u") {
        NodeEntry n;
        n.host = host;
        n.interval = interval;
        n.user = user;
        return n;
    }

    test::TempDir dir_;
    PollCycleDeps deps_;
    ActivityLog log_;
    std::int64_t now_ = 1000;
    std::int64_t fetchTakes_ = 0;
    std::vector<std::string> events_;
    std::ostringstream out_;
};

TEST_F(PollCycle, FirstCyclePollsEveryDeviceInOrderThenFollowsEachInterval) {
    // Every `lastRun` starts at 0, so the first cycle polls all three devices in list order.
    // `out_` shows each device's previous `lastRun`.
    std::vector<NodeEntry> devices = {device("a", 180), device("b", 0), device("a", -1)};
    runPollCycle(devices, deps_, log_);
    EXPECT_EQ(events_,
              (std::vector<std::string>{"fetch a:80", "store line of a\n", "fetch b:80",
                                        "store line of b\n", "fetch a:80", "store line of a\n"}));
    EXPECT_EQ(out_.str(), "last run: 0\nlast run: 0\nlast run: 0\n");
    for (const NodeEntry& d : devices) {
        EXPECT_EQ(d.lastRun, 1000);
    }

    // the same second: only the negative interval is due
    events_.clear();
    out_.str("");
    // The clock is still at 1000, so the difference is 0, which is only greater than the interval
    // of -1.
    runPollCycle(devices, deps_, log_);
    EXPECT_EQ(events_, (std::vector<std::string>{"fetch a:80", "store line of a\n"}));
    EXPECT_EQ(out_.str(), "last run: 1000\n");

    // 180 s later: interval 0 and -1 are due, interval 180 is not; one second more and it is
    now_ = 1180;
    events_.clear();
    // At 1180 the difference is 180: interval 0 and interval -1 are due (4 events), while interval
    // 180 waits until 1181, when all three are polled (6 events).
    runPollCycle(devices, deps_, log_);
    EXPECT_EQ(events_.size(), 4u);
    now_ = 1181;
    events_.clear();
    runPollCycle(devices, deps_, log_);
    EXPECT_EQ(events_.front(), "fetch a:80");
    EXPECT_EQ(events_.size(), 6u);
}

TEST_F(PollCycle, StampIsTakenAfterTheFetchAndAFailedFetchMovesOnToo) {
    fetchTakes_ = 30;
    std::vector<NodeEntry> devices = {device("slow", 100, "empty"), device("next", 100)};
    runPollCycle(devices, deps_, log_);
    // Each fetch takes 30 s: "slow" is stamped at 1030 and "next" at 1060, even though "slow"
    // delivered nothing.
    EXPECT_EQ(devices[0].lastRun, 1030);
    EXPECT_EQ(devices[1].lastRun, 1060);
    EXPECT_EQ(events_,
              (std::vector<std::string>{"fetch slow:80", "fetch next:80", "store line of next\n"}));
    const std::string log = test::readFile(log_.path());
    const auto first = log.find(" processing node: slow\n");
    const auto nodata = log.find(" no data received from host\n", first);
    const auto second = log.find(" processing node: next\n", nodata);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(nodata, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos) << log;
    // "No data" appears once, between the two "processing node" lines.
    EXPECT_EQ(log.find("no data", nodata + 2), std::string::npos) << log;
}

TEST_F(PollCycle, EachPolledDeviceIsReportedWithItsOutcome) {
    std::vector<PollOutcome> reported;
    deps_.report = [&](const PollOutcome& o) { reported.push_back(o); };
    fetchTakes_ = 2;
    std::vector<NodeEntry> devices = {device("ok", 60), device("quiet", 60, "empty"),
                                      device("down", 60, "fails"), device("locked", 60)};
    devices[2].port = 8080;
    runPollCycle(devices, deps_, log_);
    struct Want {
        std::string host;
        std::int32_t port;
        std::int64_t attemptedAt;
        PollFailure failure;
        std::string error;
        std::size_t stored;
    };
    // `attemptedAt` is the time before the fetch. Each 2-second fetch moves the clock, so the next
    // device starts 2 s later: 1000, 1002, 1004, 1006.
    const Want want[] = {
        {"ok", 80, 1000, PollFailure::None, "", 1},
        // an empty answer is a device with nothing new, not a failure
        {"quiet", 80, 1002, PollFailure::None, "", 0},
        {"down", 8080, 1004, PollFailure::Fetch, "CInternetException was thrown: refused", 0},
        {"locked", 80, 1006, PollFailure::Store, "database is locked", 0},
    };
    ASSERT_EQ(reported.size(), std::size(want));
    for (std::size_t i = 0; i < reported.size(); ++i) {
        const PollOutcome& o = reported[i];
        const Want& w = want[i];
        EXPECT_EQ(o.host, w.host);
        EXPECT_EQ(o.port, w.port) << w.host;
        EXPECT_EQ(o.interval, 60) << w.host;
        EXPECT_EQ(o.attemptedAt, w.attemptedAt) << w.host;
        EXPECT_EQ(o.failure, w.failure) << w.host;
        EXPECT_EQ(o.error, w.error) << w.host;
        EXPECT_EQ(o.eventsStored, w.stored) << w.host;
    }
    reported.clear();
    // The clock is now 1008 and no device has been waiting more than 60 s, so none is polled or
    // reported.
    runPollCycle(devices, deps_, log_);
    EXPECT_TRUE(reported.empty()) << "devices that are not due are not reported";
}

// The spool is stored before the first device; while it cannot take more, due devices are
// left alone without a trace and stay due, so they are polled once it can.
TEST_F(PollCycle, WaitingExportsComeFirstAndAFullSpoolPausesPolling) {
    bool spoolFull = false;
    deps_.startCycle = [this] { events_.push_back("replay"); };
    deps_.mayPoll = [&spoolFull] { return !spoolFull; };
    std::vector<NodeEntry> devices = {device("a", 0), device("b", 0)};
    runPollCycle(devices, deps_, log_);
    EXPECT_EQ(events_, (std::vector<std::string>{"replay", "fetch a:80", "store line of a\n",
                                                 "fetch b:80", "store line of b\n"}));

    spoolFull = true;
    events_.clear();
    out_.str("");
    now_ = 1005;
    runPollCycle(devices, deps_, log_);
    // `startCycle` still runs while polling is paused. No device is fetched, nothing is printed,
    // and `lastRun` stays as it was.
    EXPECT_EQ(events_, std::vector<std::string>{"replay"});
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(devices[0].lastRun, 1000) << "a paused device stays due";

    spoolFull = false;
    events_.clear();
    // At 1005 both devices are 5 s past their last run, which is over an interval of 0, so both
    // are polled and print their old stamp of 1000.
    runPollCycle(devices, deps_, log_);
    EXPECT_EQ(events_.size(), 5u);
    EXPECT_EQ(out_.str(), "last run: 1000\nlast run: 1000\n");
}

TEST_F(PollCycle, AnEmptyDeviceListDoesNothing) {
    std::vector<NodeEntry> none;
    runPollCycle(none, deps_, log_);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(out_.str(), "");
    // With no devices, nothing is logged, so the log file is never created.
    EXPECT_FALSE(std::filesystem::exists(log_.path()));
}

}  // namespace
}  // namespace ixan
