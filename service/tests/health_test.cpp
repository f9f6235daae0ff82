// The device health book (journal gating, status line, status files) and the loop
// watchdog, each with its own clock.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "common/activity_log.h"
#include "service/device_health.h"
#include "service/health_reporter.h"
#include "service/loop_watchdog.h"
#include "service/tests/test_support.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;

// Builds one configured device entry; interval defaults to 60.
NodeEntry device(const std::string& host, std::int32_t port, std::int32_t interval = 60) {
    NodeEntry n;
    n.host = host;
    n.port = port;
    n.interval = interval;
    return n;
}

// Builds one poll result at time at. Error text is filled in only for Fetch and Store, so journal
// lines can be matched; stored gives the event count for the status line.
PollOutcome outcome(const std::string& host, std::int32_t port, std::int64_t at,
                    PollFailure failure = PollFailure::None, std::size_t stored = 0) {
    PollOutcome o;
    o.host = host;
    o.port = port;
    o.interval = 60;
    o.attemptedAt = at;
    o.failure = failure;
    o.error = failure == PollFailure::Fetch   ? "FAILED HTTP Status Code: 401"
              : failure == PollFailure::Store ? "database is locked"
                                              : "";
    o.eventsStored = stored;
    return o;
}

// Wraps each journal line in brackets and joins them, so no lines compare equal to "" and a single
// line compares equal to [text].
std::string lines(const std::vector<std::string>& l) {
    std::string out;
    for (const std::string& s : l) {
        out += "[" + s + "]";
    }
    return out;
}

// Each step records one outcome for the device at the given second and compares the journal lines
// returned. The first failure logs at once at <3>, and repeats are held back until
// kJournalRepeatSeconds after that line. The summary then counts 4 attempts in a row (1060, 1120,
// 1180 and this one), 2 of them not shown. A failure of another class logs at once as a new
// failure. Recovery logs once at <5>, naming the recovered class and its 1 failed attempt.
TEST(DeviceHealth, AFailureReachesTheJournalOnceAnHourAndItsEndOnce) {
    HealthBook book = makeHealthBook({device("10.0.0.5", 80)});
    struct Step {
        const char* what;
        std::int64_t at;
        PollFailure failure;
        std::string journal;
    };
    const std::string poll401 = "poll failed: FAILED HTTP Status Code: 401";
    const Step steps[] = {
        {"works", 1000, PollFailure::None, ""},
        {"begins to fail", 1060, PollFailure::Fetch, "[<3>device 10.0.0.5:80: " + poll401 + "]"},
        {"fails again", 1120, PollFailure::Fetch, ""},
        {"and again", 1180, PollFailure::Fetch, ""},
        {"an hour after the first line", 1060 + kJournalRepeatSeconds, PollFailure::Fetch,
         "[<3>device 10.0.0.5:80: poll failed again (4 attempts in a row, 2 not shown): "
         "FAILED HTTP Status Code: 401]"},
        {"another class is a new failure", 1060 + kJournalRepeatSeconds + 60, PollFailure::Store,
         "[<3>device 10.0.0.5:80: store failed: database is locked]"},
        {"works again", 1060 + kJournalRepeatSeconds + 120, PollFailure::None,
         "[<5>device 10.0.0.5:80: store works again after 1 failed attempt]"},
        {"and stays well", 1060 + kJournalRepeatSeconds + 180, PollFailure::None, ""},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(lines(recordOutcome(book, outcome("10.0.0.5", 80, s.at, s.failure), s.at)),
                  s.journal)
            << s.what;
    }
    // After recovery the error fields keep the last failure while consecutiveFailures goes back to
    // 0.
    const DeviceHealth& d = book.devices[0];
    EXPECT_EQ(d.lastSuccess, 1060 + kJournalRepeatSeconds + 180);
    EXPECT_EQ(d.lastErrorAt, 1060 + kJournalRepeatSeconds + 60);
    EXPECT_EQ(d.lastError, "database is locked");
    EXPECT_EQ(d.consecutiveFailures, 0u);
}

// Six entries, one of which repeats a host and port, give five devices.
TEST(DeviceHealth, StatusLineCountsDevicesFailuresEventsAndSpool) {
    HealthBook book = makeHealthBook({device("a", 80), device("b", 80), device("c", 8080),
                                      device("d", 80), device("e", 80), device("a", 80)});
    EXPECT_EQ(book.devices.size(), 5u) << "a device listed twice is one entry";
    EXPECT_EQ(statusText(book, 0),
              "5 devices, 0 polled, 0 failing; 0 exports waiting in the spool");

    // One success storing 40 events and four failures; the failing list shows three devices, then
    // ... for the rest.
    recordOutcome(book, outcome("a", 80, 100, PollFailure::None, 40), 100);
    recordOutcome(book, outcome("b", 80, 100, PollFailure::Fetch), 100);
    recordOutcome(book, outcome("c", 8080, 100, PollFailure::Store), 100);
    recordOutcome(book, outcome("d", 80, 100, PollFailure::Fetch), 100);
    recordOutcome(book, outcome("e", 80, 100, PollFailure::Fetch), 100);
    finishCycle(book, 100);
    // The stamp is built from the same second, 100, in local time, so the expected text holds in
    // any time zone.
    const std::string stamp = formatLogStamp([] {
        std::time_t t = 100;
        std::tm local{};
        localtime_r(&t, &local);
        return local;
    }());
    // The second argument of statusText is the number of exports in the spool: 0 is written as
    // exports, 1 as export.
    EXPECT_EQ(statusText(book, 1),
              "5 devices, 5 polled, 4 failing (b:80, c:8080, d:80, ...); "
              "40 events stored in the last poll at " +
                  stamp + "; 1 export waiting in the spool; last cycle " + stamp);

    // A cycle that polls nothing keeps the figures of the last poll.
    finishCycle(book, 101);
    EXPECT_NE(statusText(book, 2).find("40 events stored in the last poll at " + stamp),
              std::string::npos);

    HealthBook none = makeHealthBook({});
    EXPECT_EQ(statusText(none, 0), "no devices configured");
}

TEST(DeviceHealth, StatusFileTellsMonitoringWhatItNeeds) {
    HealthBook book = makeHealthBook({device("door \"1\"", 80, 300)});
    DeviceHealth& d = book.devices[0];
    EXPECT_EQ(deviceStatusJson(d, 1709546405),
              "{\n"
              "  \"host\": \"door \\\"1\\\"\",\n"
              "  \"port\": 80,\n"
              "  \"interval\": 300,\n"
              "  \"state\": \"waiting\",\n"
              "  \"failure\": null,\n"
              "  \"last_attempt\": null, \"last_attempt_utc\": null,\n"
              "  \"last_success\": null, \"last_success_utc\": null,\n"
              "  \"last_error_at\": null, \"last_error_at_utc\": null,\n"
              "  \"last_error\": null,\n"
              "  \"consecutive_failures\": 0,\n"
              "  \"events_stored_last\": 0,\n"
              "  \"events_stored_total\": 0,\n"
              "  \"updated\": 1709546405, \"updated_utc\": \"2024-03-04T10:00:05Z\"\n"
              "}\n");
    PollOutcome o = outcome("door \"1\"", 80, 1709546405, PollFailure::Fetch);
    o.error = "line\nbreak\t\"quoted\"";
    recordOutcome(book, o, 1709546405);
    const std::string json = deviceStatusJson(d, 1709546406);
    EXPECT_NE(json.find("\"state\": \"failing\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"failure\": \"poll\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"last_error\": \"line\\u000abreak\\u0009\\\"quoted\\\"\""),
              std::string::npos)
        << json;
    EXPECT_NE(
        json.find("\"last_attempt\": 1709546405, \"last_attempt_utc\": \"2024-03-04T10:00:05Z\""),
        std::string::npos)
        << json;

    // File names are host_port.json with / and spaces turned into _; a host that is exactly .. or
    // empty gets a leading _, so no name is .. or starts with _port.
    const std::tuple<std::string, std::int32_t, std::string> names[] = {
        {"10.0.0.5", 80, "10.0.0.5_80.json"},
        {"fe80::1", 8080, "fe80::1_8080.json"},
        {"../etc/x y", 80, ".._etc_x_y_80.json"},
        {"..", 1, "_.._1.json"},
        {"", 1, "__1.json"},
    };
    for (const auto& [host, port, name] : names) {
        DeviceHealth dev;
        dev.host = host;
        dev.port = port;
        EXPECT_EQ(deviceStatusFileName(dev), name) << host;
    }
}

// The reporter gets injected sinks and a clock the test controls; constructing it creates the
// status folder and one file per device and sends one status line.
TEST(HealthReporter, WritesStatusFilesAndSendsOnlyChangedStatusLines) {
    test::TempDir dir;
    std::vector<std::string> statuses;
    std::vector<std::string> journal;
    std::int64_t now = 1000;
    HealthSinks sinks;
    sinks.status = [&](const std::string& s) { statuses.push_back(s); };
    sinks.journal = [&](const std::string& l) { journal.push_back(l); };
    sinks.statusFolder = dir.file("devices");
    sinks.now = [&] { return now; };
    // The service's umask (0007) must not hide the files from monitoring.
    const mode_t oldMask = ::umask(0077);
    HealthReporter reporter({device("10.0.0.5", 80), device("10.0.0.6", 81)}, sinks);
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("devices").c_str(), &st), 0);
    // Even under umask 0077 the folder comes out 0755 and the files 0644.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(dir.file("devices/10.0.0.5_80.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(test::fileExists(dir.file("devices/10.0.0.5_80.json")));
    EXPECT_TRUE(test::fileExists(dir.file("devices/10.0.0.6_81.json")));

    // One failure and two cycle ends in the same second add only one status line, plus one journal
    // line for the start of the failure.
    reporter.record(outcome("10.0.0.6", 81, now, PollFailure::Fetch));
    reporter.finishCycle();
    reporter.finishCycle();  // same second, same text: not sent again
    EXPECT_EQ(statuses.size(), 2u);
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_NE(test::readFile(dir.file("devices/10.0.0.6_81.json")).find("\"state\": \"failing\""),
              std::string::npos);

    // A reload drops 10.0.0.5 and adds 10.0.0.7; 10.0.0.6 keeps its failure.
    reporter.setDevices({device("10.0.0.6", 81, 120), device("10.0.0.7", 80)});
    EXPECT_FALSE(test::fileExists(dir.file("devices/10.0.0.5_80.json")));
    EXPECT_TRUE(test::fileExists(dir.file("devices/10.0.0.7_80.json")));
    const std::string kept = test::readFile(dir.file("devices/10.0.0.6_81.json"));
    EXPECT_NE(kept.find("\"state\": \"failing\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("\"interval\": 120"), std::string::npos) << kept;
    // rfind at position 0 checks that the latest status line begins with this text.
    EXPECT_EQ(statuses.back().rfind("2 devices, 1 polled, 1 failing (10.0.0.6:81)", 0), 0u)
        << statuses.back();
}

// Sleeps around the allowances with margins so the counts hold under scheduling delays.
TEST(LoopWatchdog, PingsWhileTheLoopMovesAndStopsWhenItHangs) {
    std::atomic<int> pings{0};
    // Pings every 50 ms; idle allowance 200 ms, busy allowance 600 ms.
    LoopWatchdog watchdog(
        150ms, [&] { ++pings; }, 600ms, 200ms);

    for (int i = 0; i < 10; ++i) {  // an idle loop beating every 50 ms
        watchdog.idle();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(pings.load(), 5) << "pings while the loop beats";

    // After the loop the last beat is about 50 ms old; 350 ms more passes the idle allowance, so
    // pings stop and the next 300 ms must add none.
    std::this_thread::sleep_for(350ms);  // idle, no beat for longer than the allowance
    const int afterIdleHang = pings.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pings.load(), afterIdleHang) << "no pings from a loop that stopped beating";

    // busy() switches to the longer allowance: 400 ms after the call is still within it, so pings
    // go on, but 500 ms more (900 ms in all) passes it.
    watchdog.busy();  // a device poll under way: pings go on past the idle allowance
    std::this_thread::sleep_for(400ms);
    EXPECT_GE(pings.load(), afterIdleHang + 3) << "a long poll is not a hang";
    std::this_thread::sleep_for(500ms);  // beyond the busy allowance
    const int afterBusyHang = pings.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pings.load(), afterBusyHang) << "a poll beyond its allowance counts as hung";
}

}  // namespace
}  // namespace ixan
