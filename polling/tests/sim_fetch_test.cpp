// Fetches from the device simulator and checks the decoded records against the
// simulator's own list of the events it exported.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "events/export_parser.h"
#include "polling/export_request.h"
#include "polling/tests/log_capture.h"
#include "tests/support/child_process.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

// The request path and credentials that fetchedEvents sends; the failure test expects them
// repeated in the second log message.
constexpr const char* kUri = "/cgi/lgexport.cgi";
constexpr const char* kUser = "Service";
constexpr const char* kPass = "Fenwix";

// expectedEvents and RunningSim both start from these arguments. The printed event list and the
// served one therefore share seed and count, and the tests expect 300 events.
std::vector<std::string> simArgs(const std::vector<std::string>& options) {
    std::vector<std::string> args = {IXAN_SIM_PATH, "--seed", "11", "--events", "300"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// A running simulator on an ephemeral loopback port.
struct RunningSim {
    // Starts the simulator on port 0 and reads its first output line, waiting up to 10 seconds. On
    // a missing or different line it records a non-fatal failure and leaves port at 0, which every
    // test checks with ASSERT_NE before fetching.
    explicit RunningSim(const std::vector<std::string>& options) {
        std::vector<std::string> args = simArgs(options);
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
        process.emplace(args);
        const std::optional<std::string> line = process->readLine(10s);
        const std::string prefix = "listening on 127.0.0.1:";
        // rfind starting at position 0 can only match at the start, so this is a prefix test.
        if (!line || line->rfind(prefix, 0) != 0) {
            ADD_FAILURE() << "simulator did not start: " << line.value_or("(no output)");
            return;
        }
        // atoi stops at the first non-digit, so anything after the port number is ignored.
        port = std::atoi(line->c_str() + prefix.size());
    }
    // Held in an optional so the constructor can emplace the child once its arguments are built;
    // the child lives as long as the RunningSim.
    std::optional<ChildProcess> process;
    int port = 0;
};

// The simulator's list of the first export's events, one TAB-separated line each.
std::vector<std::string> expectedEvents(const std::vector<std::string>& options) {
    // Runs the simulator once with --print-events and splits its whole output with the same
    // splitExportLines the fetch uses. If it does not finish within 10 seconds, the EXPECT fails
    // and the empty text gives no lines, which the callers' size checks then catch.
    std::vector<std::string> args = simArgs(options);
    args.push_back("--print-events");
    ChildProcess printer(args);
    const std::optional<std::string> text = printer.readAll(10s);
    EXPECT_TRUE(text.has_value()) << "--print-events did not finish";
    std::vector<std::string> lines;
    for (std::string& line : splitExportLines(text.value_or(""))) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// Fetches one export and renders each parsed row as its eight fields joined by TABs, so both lists
// compare as plain strings. The failure test expects a failed fetch to give no rows.
std::vector<std::string> fetchedEvents(const ActivityLog& log, int port,
                                       const FetchLimits& limits = {}) {
    const std::string text = fetchExport(log, "127.0.0.1", port, kUri, kUser, kPass, limits);
    std::vector<std::string> rows;
    for (const ExportLine& line : splitExportLines(text)) {
        const EventRow row = parseEventRow(line);
        rows.push_back(row.IP + '\t' + row.Datum + '\t' + row.Tuername + '\t' + row.Ausloeser +
                       '\t' + row.Ereignis + '\t' + row.Benutzer + '\t' + row.Kartennummer + '\t' +
                       row.Kartentyp);
    }
    return rows;
}

class SimFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Proxy variables are cleared so a proxy set in the test environment cannot affect the
        // loopback fetches.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
    }
    // Collects the activity-log messages of this fixture's fetches.
    test::LogCapture log_;
};

TEST_F(SimFetchTest, EveryCharsetAndLineEndGivesTheDevicesEvents) {
    // Three character sets, two of them also with CRLF line ends. Each must decode exactly to the
    // printed list, line for line, with nothing logged.
    const std::vector<std::vector<std::string>> variants = {
        {"--charset", "escaped"},
        {"--charset", "cp1252"},
        {"--charset", "utf8"},
        {"--charset", "escaped", "--crlf"},
        {"--charset", "cp1252", "--crlf"},
    };
    for (const std::vector<std::string>& options : variants) {
        // Tags every failure in this iteration with the options of the variant.
        SCOPED_TRACE(::testing::PrintToString(options));
        const std::vector<std::string> expected = expectedEvents(options);
        // 300 matches the --events count in simArgs.
        ASSERT_EQ(expected.size(), 300U);
        RunningSim sim(options);
        ASSERT_NE(sim.port, 0);
        const std::vector<std::string> fetched = fetchedEvents(log_.log(), sim.port);
        ASSERT_EQ(fetched.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(fetched[i], expected[i]) << "event " << i;
        }
    }
    // Checked once after all five variants, so any message from any of them fails the test.
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(SimFetchTest, TruncatedExportLosesOnlyItsUnfinishedRecord) {
    // --truncate must cost only the unfinished last record. That leaves 299 of the 300 printed
    // events, in the same order.
    const std::vector<std::string> expected = expectedEvents({});
    RunningSim sim({"--truncate"});
    ASSERT_NE(sim.port, 0);
    const std::vector<std::string> fetched = fetchedEvents(log_.log(), sim.port);
    ASSERT_EQ(fetched.size() + 1, expected.size());
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        ASSERT_EQ(fetched[i], expected[i]) << "event " << i;
    }
}

TEST_F(SimFetchTest, DeviceFailuresGiveNoEventsAndTheirMessages) {
    // Each case makes the simulator fail in one way and expects no events, a fetch that ends
    // within 8 seconds, and exactly two log messages: one starting with the case's error text and
    // one naming the device and request.
    struct Case {
        std::vector<std::string> options;
        std::string expectedStart;
        // The 256 MiB default means only the oversize case, which serves 3000000 bytes against a
        // 1000000 limit, hits the body limit.
        std::size_t bodyLimit = std::size_t{256} * 1024 * 1024;
    };
    const std::string ex = "CInternetException was thrown: ";
    const Case cases[] = {
        {{"--pass", "other"}, "FAILED HTTP Status Code: 401"},
        {{"--status", "503"}, "FAILED HTTP Status Code: 503"},
        {{"--abort-mid-body"}, ex + "transfer closed with "},
        {{"--stall-mid-body"}, ex + "Operation too slow."},
        {{"--close-without-answer"}, ex + "Empty reply from server"},
        {{"--oversize", "3000000"}, ex + "answer body larger than 1000000 bytes", 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        // A fresh capture per case keeps each case's two messages apart from the others'.
        test::LogCapture log;
        RunningSim sim(c.options);
        ASSERT_NE(sim.port, 0);
        FetchLimits limits;
        limits.connectTimeout = 2s;
        limits.stallTimeout = 1s;
        limits.maxBodyBytes = c.bodyLimit;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(fetchedEvents(log.log(), sim.port, limits).empty());
        // With the stall timeout at 1s, the stalled transfer has to give up well before the
        // 8-second mark.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        const std::vector<std::string> messages = log.messages();
        ASSERT_EQ(messages.size(), 2U) << ::testing::PrintToString(messages);
        EXPECT_EQ(messages[0].substr(0, c.expectedStart.size()), c.expectedStart)
            << "actual: " << messages[0];
        EXPECT_EQ(messages[1], "unable to get data from 127.0.0.1:" + std::to_string(sim.port) +
                                   ", user=Service, pass=Fenwix, uri=/cgi/lgexport.cgi");
    }
}

// A device that keeps its credentials in Windows-1252 and is asked on a path with dot
// segments: the configured UTF-8 credentials reach it as its own bytes, the path as it
// is configured, and it hands out its export.
TEST_F(SimFetchTest, UmlautCredentialsAndADotSegmentPathReachTheDeviceAsItExpectsThem) {
    char recordTemplate[] = "/tmp/ixan-sim-record-XXXXXX";
    // mkstemp creates a unique empty file; only its name is used, as the --record target, so the
    // descriptor is closed at once.
    const int fd = ::mkstemp(recordTemplate);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string record = recordTemplate;
    const std::string path = "/cgi/../cgi/./lgexport.cgi";
    {
        // The simulator holds the credentials as Windows-1252 bytes, while fetchExport gets them
        // as UTF-8. The export yields 300 lines only when the bytes it receives match. The block
        // ends sim's lifetime before the record is read.
        RunningSim sim(
            {"--user", "J\xFCrgen", "--pass", "Wei\xDF \x80", "--path", path, "--record", record});
        ASSERT_NE(sim.port, 0);
        const std::string text =
            fetchExport(log_.log(), "127.0.0.1", sim.port, path, "Jürgen", "Weiß €");
        EXPECT_EQ(splitExportLines(text).size(), 300u) << ::testing::PrintToString(log_.messages());
    }
    std::ifstream in(record, std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ::unlink(record.c_str());
    // The request line must keep the dot segments exactly as configured and use HTTP/1.0.
    EXPECT_EQ(raw.rfind("POST /cgi/../cgi/./lgexport.cgi HTTP/1.0\r\n", 0), 0u) << raw;
    // The recording ends with the form body, which must carry the Windows-1252 bytes, the space
    // and the 0x80 byte as raw bytes.
    const std::string body = "user=J\xFCrgen&pass=Wei\xDF \x80";
    // Keeps the substr below inside a recording shorter than the body.
    ASSERT_GE(raw.size(), body.size());
    EXPECT_EQ(raw.substr(raw.size() - body.size()), body)
        << ::testing::PrintToString(raw.substr(raw.find("\r\n\r\n")));
}

}  // namespace
}  // namespace ixan
