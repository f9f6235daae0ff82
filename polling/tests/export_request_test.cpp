/*
 * Exercises the export request end to end against a scripted loopback server. It covers the exact
 * bytes of the POST, how the configured path and credentials are encoded, how the answer body is
 * decoded, and what each kind of failure writes to the activity log. The tests call fetchExport,
 * fetchExportBody and postExportRequest with a LogCapture's log, then read both the request the
 * server saw and the captured messages. Each failure must end within a bounded time and leave
 * exactly two log lines.
 */
#include "polling/export_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "polling/tests/log_capture.h"
#include "tests/support/loopback_server.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::LoopbackServer;
using test::ServerScript;

constexpr const char* kUri = "/cgi/lgexport.cgi";

// Short bounds so that the time-out cases end quickly.
FetchLimits testLimits() {
    // A 2 s connect time-out and a 1 s stall time keep the refused, full-backlog and silent-server
    // cases well under the 8 s bound checked below.
    FetchLimits limits;
    limits.connectTimeout = 2000ms;
    limits.stallTimeout = 1s;
    return limits;
}

class ExportRequestTest : public ::testing::Test {
  protected:
    // unsetenv changes the environment of the whole process, so these variables stay unset for
    // every later test as well.
    void SetUp() override {
        // Loopback must never be sent to a proxy of the test machine.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
    }
    LogCapture log_;
};

// The map keeps only the last value of a repeated header name, while headerOrder keeps every name,
// so comparing their sizes finds a header sent twice.
struct ParsedRequest {
    std::string requestLine;
    std::map<std::string, std::string> headers;
    std::vector<std::string> headerOrder;
    std::string body;
};

ParsedRequest parseRequest(const std::string& raw) {
    ParsedRequest parsed;
    // Without the blank line that ends the head, the request is reported as a failure and an empty
    // ParsedRequest is returned.
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        ADD_FAILURE() << "incomplete request: " << raw;
        return parsed;
    }
    std::size_t pos = raw.find("\r\n");
    parsed.requestLine = raw.substr(0, pos);
    // pos always sits on the CRLF that ends the previous line. The last header's CRLF is the one
    // at headEnd, so the loop stops there, and a request line followed directly by the blank line
    // gives no headers.
    while (pos < headEnd) {
        const std::size_t start = pos + 2;
        const std::size_t end = raw.find("\r\n", start);
        const std::string line = raw.substr(start, end - start);
        const std::size_t colon = line.find(": ");
        EXPECT_NE(colon, std::string::npos) << "header line: " << line;
        parsed.headers[line.substr(0, colon)] = line.substr(colon + 2);
        parsed.headerOrder.push_back(line.substr(0, colon));
        pos = end;
    }
    parsed.body = raw.substr(headEnd + 4);
    return parsed;
}

TEST_F(ExportRequestTest, SendsOneMinimalHttp10PostWithTheCredentialsUnchanged) {
    LoopbackServer server({"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 0ms});
    const std::string host = "127.0.0.1";
    const std::string result = fetchExport(log_.log(), host, server.port(), kUri, "a&b", "p w%+=ä");
    EXPECT_EQ(result, "ok");

    const ParsedRequest request = parseRequest(server.request());
    // not percent-encoded; the umlaut as the device's code page has it
    const std::string body = "user=a&b&pass=p w%+=\xE4";
    EXPECT_EQ(request.requestLine, "POST /cgi/lgexport.cgi HTTP/1.0");
    const std::map<std::string, std::string> expected = {
        {"Host", host + ":" + std::to_string(server.port())},
        {"User-Agent", "IXANSession"},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Content-Length", std::to_string(body.size())},
    };
    EXPECT_EQ(request.headers, expected);
    EXPECT_EQ(request.headerOrder.size(), expected.size()) << "a header was sent twice";
    EXPECT_EQ(request.body, body);
    // Exactly one connection: the exchange neither retries nor opens a second request.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(ExportRequestTest, ConfiguredPathGoesOutAsRequestTarget) {
    struct Case {
        std::string uri;
        std::string requestLine;
    };
    const Case cases[] = {
        {"/other/x.cgi?a=1&b=%41", "POST /other/x.cgi?a=1&b=%41 HTTP/1.0"},
        {"cgi/lgexport.cgi", "POST /cgi/lgexport.cgi HTTP/1.0"},  // the leading "/" is added
        {"", "POST / HTTP/1.0"},
        // dot segments go out as configured: the device decides what they mean
        {"/a/../b", "POST /a/../b HTTP/1.0"},
        {"/cgi/./lgexport.cgi", "POST /cgi/./lgexport.cgi HTTP/1.0"},
        {"/../../etc/x", "POST /../../etc/x HTTP/1.0"},
        {"//cgi//x.cgi", "POST //cgi//x.cgi HTTP/1.0"},
        // only what cannot stand in a request line is encoded
        {"/a b/c\td", "POST /a%20b/c%09d HTTP/1.0"},
        {"/t\xC3\xBCr", "POST /t%C3%BCr HTTP/1.0"},
        {"/x#frag", "POST /x%23frag HTTP/1.0"},
        {"/%7Euser/a%2Fb", "POST /%7Euser/a%2Fb HTTP/1.0"},
        {"/a;b=c,d'e(f)*!$@:+", "POST /a;b=c,d'e(f)*!$@:+ HTTP/1.0"},
    };
    for (const Case& c : cases) {
        LoopbackServer server({"HTTP/1.0 200 OK\r\n\r\n", 0ms});
        // received starts non-empty, so the check below shows that a successful exchange replaces
        // it with the empty body instead of leaving it alone.
        std::string received = "old";
        EXPECT_TRUE(postExportRequest(log_.log(), "127.0.0.1", server.port(), c.uri, "user=u&pass=p", received,
                                      testLimits())
                        .ok())
            << "uri: " << c.uri;
        EXPECT_EQ(received, "") << "uri: " << c.uri;
        EXPECT_EQ(parseRequest(server.request()).requestLine, c.requestLine) << "uri: " << c.uri;
    }
}

// A device compares the credentials in its own code page, Windows-1252.
TEST_F(ExportRequestTest, CredentialsGoOutAsWindows1252WhereTheyCan) {
    struct Case {
        std::string user;
        std::string pass;
        std::string body;  // the bytes on the wire
    };
    const Case cases[] = {
        {"Service", "Fenwix", "user=Service&pass=Fenwix"},
        {"Jürgen", "Weiß€", "user=J\xFCrgen&pass=Wei\xDF\x80"},
        {"Łukasz", "ä", "user=Łukasz&pass=\xE4"},     // no Windows-1252 byte for Ł: as configured
        {"J\xFCrgen", "x", "user=J\xFCrgen&pass=x"},  // already bytes: as configured
    };
    for (const Case& c : cases) {
        LoopbackServer server({"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 0ms});
        EXPECT_EQ(fetchExportBody(log_.log(), "127.0.0.1", server.port(), kUri, c.user, c.pass,
                                  testLimits()),
                  "ok");
        const ParsedRequest request = parseRequest(server.request());
        EXPECT_EQ(request.body, c.body) << "user " << c.user << ", pass " << c.pass;
        // Content-Length must count the converted bytes, not the configured text.
        EXPECT_EQ(request.headers.at("Content-Length"), std::to_string(c.body.size()));
    }
    // a failed exchange logs the configured text
    const std::uint16_t port = test::unusedLoopbackPort();
    EXPECT_EQ(fetchExportBody(log_.log(), "127.0.0.1", port, kUri, "Jürgen", "Weiß", testLimits()),
              "");
    const auto messages = log_.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "unable to get data from 127.0.0.1:" + std::to_string(port) +
                                   ", user=Jürgen, pass=Weiß, uri=/cgi/lgexport.cgi");
}

// A 200 without a body counts as success, with empty text and no log line, unlike the 204 in the
// failure cases, which is logged as a failed status.
TEST_F(ExportRequestTest, Status200WithEmptyBodyGivesEmptyTextAndNoMessage) {
    LoopbackServer server({"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 0ms});
    EXPECT_EQ(fetchExport(log_.log(), "127.0.0.1", server.port(), kUri, "u", "p", testLimits()),
              "");
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(ExportRequestTest, BodyIsDecodedToUtf8WithEscapesUndone) {
    struct Case {
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"M\xFCller,%E4%2C\r\n", "Müller,ä,\r\n"},  // Windows-1252 bytes
        {"Müller %41\n", "Müller A\n"},             // already UTF-8
        {"\x80%80\n", "€€\n"},                      // the euro sign both ways
        // line by line: one Windows-1252 line spoils no UTF-8 line
        {"M\xC3\xBCller\nM\xFCller\n", "Müller\nMüller\n"},
    };
    for (const Case& c : cases) {
        LoopbackServer server({"HTTP/1.0 200 OK\r\n\r\n" + c.body, 0ms});
        EXPECT_EQ(fetchExport(log_.log(), "127.0.0.1", server.port(), kUri, "u", "p", testLimits()),
                  c.expected)
            << "body: " << c.body;
    }
}

// A failed status must leave received as it was. The only log line is the status message, because
// postExportRequest does not add the unable entry that fetchExport writes in the failure cases.
TEST_F(ExportRequestTest, FailureLeavesReceivedUntouched) {
    LoopbackServer server({"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 0ms});
    std::string received = "kept";
    const Status failed = postExportRequest(log_.log(), "127.0.0.1", server.port(), kUri, "user=u&pass=p",
                                            received, testLimits());
    EXPECT_TRUE(failed.is(ErrorKind::NotFound)) << errorKindName(failed.kind());
    EXPECT_EQ(received, "kept");
    EXPECT_EQ(log_.messages(), std::vector<std::string>{"FAILED HTTP Status Code: 404"});
}

// Where a failure case sends its exchange: the scripted server, a port nothing listens on, a name
// that cannot resolve, a listener whose full backlog makes the connect wait until its time-out, or
// a port or host given by the case.
enum class Target { Server, RefusedPort, UnresolvableHost, FullBacklog, GivenPort, GivenHost };

// prefix is for messages whose middle varies, such as the port the refused and time-out cases
// report; expected then gives the start of the message and ending gives its end.
struct FailureCase {
    const char* name;
    Target target;
    ServerScript script;
    std::string expected;  // the exchange's message, or its beginning when `prefix`
    bool prefix = false;
    std::optional<std::size_t> bodyLimit = std::nullopt;
    std::int32_t givenPort = 0;
    std::string ending = {};  // with `prefix`: how the message ends; GivenHost: the host
};

std::vector<FailureCase> failureCases() {
    const std::string ex = "CInternetException was thrown: ";
    // 5000 bytes against a body limit of 1000 in both oversized cases: with or without
    // Content-Length, the transfer must be abandoned with the same message.
    const std::string big(5000, 'x');
    // In the stall case the server stays silent for 10 s against a 1 s stall time. In the mid-body
    // case it announces 100 bytes but sends 3, which leaves the 97 the message names.
    return {
        {"404",
         Target::Server,
         {"HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
         "FAILED HTTP Status Code: 404"},
        {"500",
         Target::Server,
         {"HTTP/1.1 500 Internal Server Error\r\n\r\n"},
         "FAILED HTTP Status Code: 500"},
        {"204",
         Target::Server,
         {"HTTP/1.0 204 No Content\r\n\r\n"},
         "FAILED HTTP Status Code: 204"},
        {"301 is not followed",
         Target::Server,
         {"HTTP/1.0 301 Moved\r\nLocation: http://127.0.0.1:1/\r\n\r\n"},
         "FAILED HTTP Status Code: 301"},
        {"refused port",
         Target::RefusedPort,
         {},
         ex + "Failed to connect to 127.0.0.1 port",
         true,
         std::nullopt,
         0,
         "Couldn't connect to server"},
        {"unresolvable host",
         Target::UnresolvableHost,
         {},
         ex + "Could not resolve host: device.invalid"},
        {"no answer within the stall time",
         Target::Server,
         {"", 10000ms},
         ex + "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds"},
        {"connect time-out",
         Target::FullBacklog,
         {},
         ex + "Failed to connect to 127.0.0.1 port",
         true,
         std::nullopt,
         0,
         "Timeout was reached"},
        {"oversized body without length",
         Target::Server,
         {"HTTP/1.0 200 OK\r\n\r\n" + big},
         ex + "answer body larger than 1000 bytes, transfer abandoned",
         false,
         1000},
        {"oversized body announced",
         Target::Server,
         {"HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + big},
         ex + "answer body larger than 1000 bytes, transfer abandoned",
         false,
         1000},
        {"close mid-body",
         Target::Server,
         {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"},
         ex + "transfer closed with 97 bytes remaining to read"},
        {"close without answer", Target::Server, {""}, ex + "Empty reply from server"},
        {"no HTTP status line",
         Target::Server,
         {"hello there\r\n\r\n"},
         ex + "Received HTTP/0.9 when not allowed"},
        {"port 0",
         Target::GivenPort,
         {},
         ex + "port 0 is outside 1 to 65535",
         false,
         std::nullopt,
         0},
        {"port 70000",
         Target::GivenPort,
         {},
         ex + "port 70000 is outside 1 to 65535",
         false,
         std::nullopt,
         70000},
    };
}

// Each case uses its own LogCapture, not the fixture's log_, so messages never carry over from one
// case to the next.
TEST_F(ExportRequestTest, EveryFailureLogsItsMessageThenTheUnableEntry) {
    for (const FailureCase& c : failureCases()) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FetchLimits limits = testLimits();
        if (c.bodyLimit) {
            limits.maxBodyBytes = *c.bodyLimit;
        }
        // Held in optionals so that only the case's own target is set up, and each is torn down at
        // the end of its iteration.
        std::optional<LoopbackServer> server;
        std::optional<test::FullBacklog> backlog;
        std::string host = "127.0.0.1";
        std::int32_t port = 0;
        // Only Server and FullBacklog open a listener; RefusedPort takes a loopback port that has
        // none.
        switch (c.target) {
            case Target::Server:
                server.emplace(c.script);
                port = server->port();
                break;
            case Target::RefusedPort:
                port = test::unusedLoopbackPort();
                break;
            case Target::UnresolvableHost:
                // Names under .invalid are reserved never to resolve, so this case fails at name
                // lookup without depending on the network.
                host = "device.invalid";
                port = 80;
                break;
            case Target::FullBacklog:
                backlog.emplace();
                port = backlog->port();
                break;
            case Target::GivenPort:
                port = c.givenPort;
                break;
            case Target::GivenHost:
                host = c.ending;
                port = 80;
                break;
        }
        // Timed with the steady clock, so a change of the wall clock cannot distort the 8 s check.
        const auto start = std::chrono::steady_clock::now();
        const std::string result =
            fetchExport(log.log(), host, port, kUri, "a&b", "s3cret", limits);
        const auto elapsed = std::chrono::steady_clock::now() - start;

        EXPECT_EQ(result, "");
        // 8 s leaves room above the 2 s connect time-out and the 1 s stall time, so only an
        // exchange that ignores its limits fails here.
        EXPECT_LT(elapsed, 8s) << "the exchange was not bounded in time";
        const std::vector<std::string> messages = log.messages();
        // Exactly two lines, the cause and then the unable entry; a retry or an extra warning
        // would change the count.
        ASSERT_EQ(messages.size(), 2U) << "messages: " << ::testing::PrintToString(messages);
        if (c.prefix) {
            EXPECT_EQ(messages[0].substr(0, c.expected.size()), c.expected)
                << "actual: " << messages[0];
            // For GivenHost, ending holds the host rather than the end of the message, so no
            // suffix is checked.
            if (c.target != Target::GivenHost) {
                EXPECT_TRUE(messages[0].ends_with(c.ending)) << "actual: " << messages[0];
            }
        } else {
            EXPECT_EQ(messages[0], c.expected);
        }
        // The unable entry repeats host, port and credentials exactly as passed, including the
        // unescaped & in the user name.
        EXPECT_EQ(messages[1], "unable to get data from " + host + ":" + std::to_string(port) +
                                   ", user=a&b, pass=s3cret, uri=/cgi/lgexport.cgi");
        // With a scripted server, each failure must still come from a single connection.
        if (server) {
            EXPECT_EQ(server->connections(), 1);
        }
    }
}

}  // namespace
}  // namespace ixan
