// Fetches one export from a device URL and splits, parses and decodes every line, as
// a store run does before its inserts; prints the rate in events per second.
//
// Usage: fetch_parse_bench http://HOST[:PORT][/PATH] USER PASS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/activity_log.h"
#include "common/config.h"
#include "events/event_texts.h"
#include "events/export_parser.h"
#include "polling/export_request.h"

namespace {

// Where the export is fetched from; port and uri keep 80 and kDefaultUri when the URL leaves them
// out.
struct Target {
    std::string host;
    std::int32_t port = 80;
    std::string uri = ixan::kDefaultUri;
};

std::optional<Target> parseUrl(std::string_view url) {
    constexpr std::string_view kScheme = "http://";
    if (!url.starts_with(kScheme)) {
        return std::nullopt;
    }
    url.remove_prefix(kScheme.size());
    Target target;
    // The path starts at the first slash after the scheme, so a colon inside the path is never
    // read as a port.
    const std::size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    if (slash != std::string_view::npos) {
        target.uri = std::string(url.substr(slash));
    }
    // The last colon of the authority starts the port.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        const std::optional<std::int32_t> port = ixan::parseNumber(authority.substr(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        target.port = *port;
        authority = authority.substr(0, colon);
    }
    target.host = std::string(authority);
    if (target.host.empty()) {
        return std::nullopt;
    }
    return target;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s http://HOST[:PORT][/PATH] USER PASS\n", argv[0]);
        return 2;
    }
    const std::optional<Target> target = parseUrl(argv[1]);
    if (!target) {
        std::fprintf(stderr, "not an http URL: %s\n", argv[1]);
        return 2;
    }
    // Failures of the fetch are shown instead of going to the production log.
    const ixan::ActivityLog log("/dev/stderr");

    // One start time serves both figures: fetch_s covers the download alone, and total_s covers
    // the download plus splitting, parsing and decoding.
    const auto start = std::chrono::steady_clock::now();
    const std::string text =
        ixan::fetchExport(log, target->host, target->port, target->uri, argv[2], argv[3]);
    const double fetchSeconds = secondsSince(start);

    std::size_t events = 0;
    std::size_t checksum = 0;  // keeps the decoding from being optimised away
    // Each line goes through the same split, parse and decode steps as before a store insert; the
    // printed rate is events divided by total_s, so the fetch is included.
    for (const ixan::ExportLine& line : ixan::splitExportLines(text)) {
        ixan::EventRow row = ixan::parseEventRow(line);
        ixan::decodeEventRow(row);
        checksum += row.Ereignis.size() + row.Kartentyp.size();
        ++events;
    }
    const double totalSeconds = secondsSince(start);
    // With no events there is nothing to rate and the divisor would be zero, so the run ends with
    // status 1.
    if (events == 0) {
        std::fprintf(stderr, "no events received\n");
        return 1;
    }
    std::printf("events=%zu bytes=%zu fetch_s=%.4f total_s=%.4f events_per_s=%.0f check=%zu\n",
                events, text.size(), fetchSeconds, totalSeconds,
                static_cast<double>(events) / totalSeconds, checksum);
    return 0;
}
