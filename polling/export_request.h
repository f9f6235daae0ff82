#pragma once
// The export request to one device: one HTTP/1.0 POST of the credentials, the whole
// answer read back.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/activity_log.h"
#include "common/status.h"

namespace ixan {

// The default of the [Global] key "deadline", in seconds.
inline constexpr std::int64_t kDefaultDeadlineSeconds = 300;

// Bounds of one exchange. The defaults are the production values; tests shorten them.
struct FetchLimits {
    std::chrono::milliseconds connectTimeout{15000};
    // The transfer is abandoned when no byte arrives for this long (at least 1 s).
    std::chrono::seconds stallTimeout{60};
    // A body above this many bytes is abandoned.
    std::size_t maxBodyBytes = std::size_t{256} * 1024 * 1024;
    // The whole exchange, connect to last byte, is abandoned after this long; 0: no limit.
    std::chrono::milliseconds deadline{kDefaultDeadlineSeconds * 1000};
};

// Posts `body` (sent as it stands, form content type) to http://host:port + uri,
// proxy from the environment. Ok only for status 200 with the whole body read into
// `received` (raw bytes). On any failure one message goes to `log`, the error carries
// that text, and `received` is left untouched. Blocks until the exchange is over; safe
// to call from several threads.
Status postExportRequest(const ActivityLog& log, const std::string& host, std::int32_t port,
                         const std::string& uri, const std::string& body, std::string& received,
                         const FetchLimits& limits = {});

// The form body "user=<user>&pass=<pass>" as it goes to the device (see fetchExportBody).
std::string exchangeFormBody(const std::string& user, const std::string& pass);

// The activity log line after a failed exchange: "unable to get data from <host>:<port>,
// user=<user>, pass=<pass>, uri=<uri>".
void logUnableToGetData(const ActivityLog& log, const std::string& host, std::int32_t port,
                        const std::string& uri, const std::string& user, const std::string& pass);

// One device's export with the outcome told apart: a device that has nothing new sends
// an empty body, which is no failure.
struct FetchResult {
    Status status;     // the error's text is in the activity log
    std::string body;  // as the device sent it; empty on failure
};

// fetchExportBody with its outcome.
FetchResult fetchDeviceExport(const ActivityLog& log, const std::string& host, std::int32_t port,
                              const std::string& uri, const std::string& user,
                              const std::string& pass, const FetchLimits& limits = {});

// Asks one device for its export with the form body "user=<user>&pass=<pass>" and
// returns the body as the device sent it. The values are not percent-encoded; they go
// out as their Windows-1252 bytes where every character has one (a device compares them
// in that code page), otherwise as configured. The path goes out as configured (no dot
// segments removed); only blanks, control bytes, bytes above 127 and "#" are
// percent-encoded. Empty when the exchange failed (then the failure and an "unable to
// get data from ..." entry are in the activity log) or the device sent an empty body.
std::string fetchExportBody(const ActivityLog& log, const std::string& host, std::int32_t port,
                            const std::string& uri, const std::string& user,
                            const std::string& pass, const FetchLimits& limits = {});

// fetchExportBody as export text: UTF-8 line by line, percent escapes undone.
std::string fetchExport(const ActivityLog& log, const std::string& host, std::int32_t port,
                        const std::string& uri, const std::string& user, const std::string& pass,
                        const FetchLimits& limits = {});

}  // namespace ixan
