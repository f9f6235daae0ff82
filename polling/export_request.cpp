/*
 * Fetches the export of one device on top of ExchangePool. postExportRequest runs a single
 * exchange to its end on a private pool and hands back the body on success. The fetch functions
 * build on it in layers: the credential form body with a failure log entry, then keeping only the
 * body, then decoding it.
 */
#include "polling/export_request.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "common/activity_log.h"
#include "common/percent_escape.h"
#include "polling/exchange_pool.h"
#include "polling/percent_decode.h"
#include "polling/text_encoding.h"

namespace ixan {

namespace {

// A device compares user name and password in its own code page, Windows-1252: the
// configured UTF-8 text goes out as those bytes when it has them, otherwise as written.
std::string credentialBytes(const std::string& text) {
    // A single character that Windows-1252 lacks makes the whole text go out as UTF-8, not just
    // that character.
    std::optional<std::string> bytes = utf8ToWindows1252(text);
    return bytes ? std::move(*bytes) : text;
}

}  // namespace

Status postExportRequest(const ActivityLog& log, const std::string& host, std::int32_t port,
                         const std::string& uri, const std::string& body, std::string& received,
                         const FetchLimits& limits) {
    ExchangePool pool(log);
    MemorySink sink;
    ExchangeRequest request{host, port, uri, body, limits};
    std::optional<Status> end = pool.start(0, request, sink);
    // Driven with no time limit and no stop descriptor until the pool is idle, so only the
    // exchange's own limits end it.
    if (!end) {
        pool.drive(ExchangePool::Clock::time_point::max(), -1, true,
                   [&end](std::uint64_t, const Status& e) { end = e; });
    }
    // Reached only if drive returns without having reported an end.
    if (!end) {
        return Status::error(ErrorKind::Other, "the exchange did not end");
    }
    if (end->ok()) {
        // The body is moved out only on success; on failure, received keeps what it held before.
        received = std::move(sink.data());
    }
    return *end;
}

std::string exchangeFormBody(const std::string& user, const std::string& pass) {
    // For user "ab" and pass "cd" the body is "user=ab&pass=cd".
    return "user=" + credentialBytes(user) + "&pass=" + credentialBytes(pass);
}

void logUnableToGetData(const ActivityLog& log, const std::string& host, std::int32_t port,
                        const std::string& uri, const std::string& user, const std::string& pass) {
    log.append("unable to get data from " + host + ":" + std::to_string(port) + ", user=" + user +
               ", pass=" + pass + ", uri=" + uri);
}

FetchResult fetchDeviceExport(const ActivityLog& log, const std::string& host, std::int32_t port,
                              const std::string& uri, const std::string& user,
                              const std::string& pass, const FetchLimits& limits) {
    FetchResult result;
    result.status =
        postExportRequest(log, host, port, uri, exchangeFormBody(user, pass), result.body, limits);
    if (!result.status.ok()) {
        // This comes after the pool has logged the transfer's own failure, so a failed fetch
        // leaves two entries in the log.
        logUnableToGetData(log, host, port, uri, user, pass);
    }
    return result;
}

std::string fetchExportBody(const ActivityLog& log, const std::string& host, std::int32_t port,
                            const std::string& uri, const std::string& user,
                            const std::string& pass, const FetchLimits& limits) {
    // The status is dropped, so a failure shows only as an empty body.
    return fetchDeviceExport(log, host, port, uri, user, pass, limits).body;
}

std::string fetchExport(const ActivityLog& log, const std::string& host, std::int32_t port,
                        const std::string& uri, const std::string& user, const std::string& pass,
                        const FetchLimits& limits) {
    // Decoding starts only once the whole body is in memory.
    return decodeDeviceBody(fetchExportBody(log, host, port, uri, user, pass, limits));
}

}  // namespace ixan
