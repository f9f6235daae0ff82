/*
 * Runs HTTP/1.0 form POSTs to many devices at once on one libcurl multi handle. start checks the
 * port and host, builds an Exchange with its URL, headers and options, and files it in
 * Impl::running under its easy handle. drive alternates curl_multi_perform with a bounded wait.
 * Each finished transfer is removed, judged, logged when it failed, and reported to done.
 * writeBody streams the body of a 200 answer into the caller's sink and aborts on any other
 * status, on the size limit or on a sink failure, noting why in Exchange::stop for judge.
 */
#include "polling/exchange_pool.h"

#include <poll.h>

#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>

#include "common/activity_log.h"
#include "common/percent_escape.h"
#include "polling/curl_handle.h"
#include "polling/curl_status.h"

namespace ixan {

namespace {

// The prefix of transport and setup failures in the activity log. exceptionText caps the text
// after it at kMaxErrorText bytes.
constexpr std::string_view kExceptionPrefix = "CInternetException was thrown: ";
constexpr std::size_t kMaxErrorText = 1023;
// Exports run to megabytes; larger reads mean fewer calls than the 16 KiB default.
constexpr long kReceiveBufferBytes = 256L * 1024;

// Why writeBody aborted a transfer. libcurl's own result then only says that the write failed.
enum class BodyStop { None, NotOk, TooLarge, SinkFailed };

// Characters that would move part of the host into the path, query or user part of
// the URL, so that a different place than the configured one would be asked.
bool hostFitsUrl(const std::string& host) {
    return std::none_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20U || byte == 0x7FU || c == '/' || c == '?' || c == '#' || c == '@' ||
               c == '\\';
    });
}

// The configured path as it goes into the request line: only what cannot stand there
// (blanks, control bytes, bytes above 127) and "#" (which would end the URL) are
// percent-encoded; everything else, dot segments and "%" included, stays as written.
std::string requestTarget(const std::string& uri) {
    std::string target;
    // A relative or empty path gets a leading slash, so "export" becomes "/export" and "" becomes
    // "/".
    if (uri.empty() || uri.front() != '/') {
        target += '/';
    }
    for (const char c : uri) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x7F up are escaped one by one, so a non-ASCII UTF-8 path goes out as
        // escapes. An existing "%41" is kept as it is, not escaped again.
        if (byte <= 0x20U || byte >= 0x7FU || c == '#') {
            appendPercentEscape(target, byte);
        } else {
            target += c;
        }
    }
    return target;
}

std::string buildUrl(const std::string& host, std::int32_t port, const std::string& uri) {
    std::string url = "http://";
    // A bare IPv6 address needs brackets to be told from the port.
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    url += ipv6 ? "[" + host + "]" : host;
    url += ':';
    url += std::to_string(port);
    url += requestTarget(uri);
    return url;
}

std::string exceptionText(std::string_view text) {
    std::string message(kExceptionPrefix);
    message.append(text.substr(0, kMaxErrorText));
    return message;
}

std::string transferErrorText(CURLcode rc, const char* errorBuffer) {
    // The error buffer holds libcurl's more specific text when it filled it in; otherwise the
    // generic text for the code is used. Trailing line breaks are cut so that the log entry stays
    // on one line.
    std::string_view text = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return exceptionText(text);
}

std::string limitText(std::chrono::milliseconds limit) {
    // 30000 ms gives "30 s", while 1500 ms gives "1500 ms".
    if (limit.count() % 1000 == 0) {
        return std::to_string(limit.count() / 1000) + " s";
    }
    return std::to_string(limit.count()) + " ms";
}

std::string deviceName(const std::string& host, std::int32_t port) {
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

bool MemorySink::append(std::string_view bytes) {
    try {
        // Only an allocation failure is caught. It is kept in failure_ so that judge can report it
        // after writeBody stops with SinkFailed.
        data_.append(bytes);
    } catch (const std::bad_alloc&) {
        failure_ = Status::error(ErrorKind::NoSpace, "out of memory while reading the answer body");
        return false;
    }
    return true;
}

bool descriptorReadable(int fd) {
    if (fd < 0) {
        return false;
    }
    pollfd p{fd, POLLIN, 0};
    // A zero timeout makes this check non-blocking, and a poll error counts as not readable.
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// One transfer. errorBuffer, body and the Exchange itself are handed to libcurl by address, so
// each stays in place behind Impl::running's unique_ptr until the handle leaves the multi.
struct ExchangePool::Exchange {
    std::uint64_t id = 0;
    CurlEasy handle;
    CurlList headers;
    std::string url;
    std::string body;
    std::string device;  // "host:port" for the messages
    FetchLimits limits;
    BodySink* sink = nullptr;
    BodyStop stop = BodyStop::None;
    // Taken just before the handle joins the multi. judge measures the elapsed time from here
    // against the deadline.
    Clock::time_point started;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

namespace {

// libcurl's write callback. Returning anything other than n, here CURL_WRITEFUNC_ERROR, ends the
// transfer with a write error.
std::size_t writeBody(char* ptr, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<ExchangePool::Exchange*>(user);
    const std::size_t n = size * count;
    if (n == 0) {
        return 0;
    }
    // The status is known once body bytes arrive, so the very first call already rejects an answer
    // that is not 200.
    long code = 0;
    curl_easy_getinfo(ex->handle.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) {
        // The body of a failed answer is of no use; stop reading it.
        ex->stop = BodyStop::NotOk;
        return CURL_WRITEFUNC_ERROR;
    }
    // Built so that it cannot overflow. With a limit of 1000, 900 bytes held and n of 200, 900 >
    // 800 rejects the piece. Testing n first keeps limit - n from wrapping below zero.
    if (n > ex->limits.maxBodyBytes || ex->sink->size() > ex->limits.maxBodyBytes - n) {
        ex->stop = BodyStop::TooLarge;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!ex->sink->append(std::string_view(ptr, n))) {
        ex->stop = BodyStop::SinkFailed;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

bool configure(ExchangePool::Exchange& ex) {
    const FetchLimits& limits = ex.limits;
    // Values below 1 are raised to 1, since a zero would switch these limits off or back to
    // libcurl's default.
    const long connectMs =
        static_cast<long>(std::max<std::int64_t>(limits.connectTimeout.count(), 1));
    const long stallSeconds =
        static_cast<long>(std::max<std::int64_t>(limits.stallTimeout.count(), 1));
    CURL* handle = ex.handle.get();
    // Every option is set even when an earlier one fails, and any failure makes configure false. A
    // transfer below 1 byte per second for stallSeconds is aborted as a timeout.
    const CURLcode codes[] = {
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, ex.errorBuffer),
        curl_easy_setopt(handle, CURLOPT_PRIVATE, &ex),
        curl_easy_setopt(handle, CURLOPT_URL, ex.url.c_str()),
        curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L),
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http"),
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)),
        curl_easy_setopt(handle, CURLOPT_POST, 1L),
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, ex.body.data()),
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(ex.body.size())),
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "IXANSession"),
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, ex.headers.get()),
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes),
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs),
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L),
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds),
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(limits.maxBodyBytes)),
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody),
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &ex),
        // Each device is asked once per poll; a kept connection would only hold a socket.
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L),
    };
    bool ok =
        std::all_of(std::begin(codes), std::end(codes), [](CURLcode rc) { return rc == CURLE_OK; });
    // A deadline of zero or less leaves the transfer as a whole unlimited; only the connect and
    // stall limits apply then.
    if (ok && limits.deadline.count() > 0) {
        ok = curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                              static_cast<long>(limits.deadline.count())) == CURLE_OK;
    }
    return ok;
}

// The outcome of a finished transfer, in the order of postExportRequest's checks.
Status judge(ExchangePool::Exchange& ex, CURLcode rc) {
    long code = 0;
    curl_easy_getinfo(ex.handle.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code != 0 && code != 200) {
        return Status::error(httpStatusKind(code),
                             "FAILED HTTP Status Code: " + std::to_string(code));
    }
    if (ex.stop == BodyStop::TooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        return Status::error(
            ErrorKind::NoSpace,
            exceptionText("answer body larger than " + std::to_string(ex.limits.maxBodyBytes) +
                          " bytes, transfer abandoned"));
    }
    if (ex.stop == BodyStop::SinkFailed) {
        const Status& failed = ex.sink->failure();
        return Status::error(failed.kind(), exceptionText(failed.message()));
    }
    // The deadline and the stall limit both end as CURLE_OPERATION_TIMEDOUT. Only when the elapsed
    // time is within 100 ms of the deadline is the deadline named; otherwise curlStatus reports a
    // plain Timeout.
    if (rc == CURLE_OPERATION_TIMEDOUT && ex.limits.deadline.count() > 0 &&
        // libcurl's clock starts a moment after ours, and rounds
        ExchangePool::Clock::now() - ex.started + std::chrono::milliseconds(100) >=
            ex.limits.deadline) {
        return Status::error(
            ErrorKind::Timeout,
            exceptionText("no complete answer from " + ex.device + " within its deadline of " +
                          limitText(ex.limits.deadline) + ", transfer abandoned"));
    }
    if (rc != CURLE_OK) {
        return curlStatus(rc, transferErrorText(rc, ex.errorBuffer));
    }
    if (code == 0) {
        // Transfer done, yet no status line was understood.
        return Status::error(ErrorKind::Connection, "Error while creating HttpConnection");
    }
    return Status::success();
}

}  // namespace

// The multi handle is null when libcurl could not start, which start and drive check. running lets
// a finished message's easy handle find its Exchange.
struct ExchangePool::Impl {
    CurlMulti multi = makeCurlMulti();
    std::unordered_map<CURL*, std::unique_ptr<Exchange>> running;
};

ExchangePool::ExchangePool(const ActivityLog& log) : log_(log), impl_(std::make_unique<Impl>()) {}

ExchangePool::~ExchangePool() {
    // Every handle leaves the multi here, before Impl destroys the easy handles and then the
    // multi.
    abandonAll();
}

std::size_t ExchangePool::running() const {
    return impl_->running.size();
}

std::optional<Status> ExchangePool::start(std::uint64_t id, const ExchangeRequest& request,
                                          BodySink& sink) {
    // Every early failure is logged here and returned as the exchange's end, before any handle has
    // joined the multi.
    const auto fail = [this](ErrorKind kind, std::string message) {
        log_.append(message);
        return Status::error(kind, std::move(message));
    };
    if (request.port < 1 || request.port > 65535) {
        return fail(ErrorKind::Invalid, exceptionText("port " + std::to_string(request.port) +
                                                      " is outside 1 to 65535"));
    }
    if (!hostFitsUrl(request.host)) {
        return fail(ErrorKind::Invalid,
                    exceptionText("host name \"" + request.host + "\" is not valid"));
    }
    auto ex = std::make_unique<Exchange>();
    ex->handle = makeCurlEasy();
    if (!ex->handle || !impl_->multi) {
        return fail(ErrorKind::NoSpace, "Error while creating HttpConnection");
    }
    ex->id = id;
    ex->url = buildUrl(request.host, request.port, request.uri);
    ex->body = request.body;
    ex->device = deviceName(request.host, request.port);
    ex->limits = request.limits;
    ex->sink = &sink;
    // An empty value removes the header libcurl would add by itself.
    const bool headersBuilt =
        appendCurlHeader(ex->headers, "Content-Type: application/x-www-form-urlencoded") &&
        appendCurlHeader(ex->headers, "Accept:") && appendCurlHeader(ex->headers, "Expect:");
    if (!headersBuilt || !configure(*ex)) {
        return fail(ErrorKind::Other, "Error while creating HttpConnection::OpenRequest()");
    }
    ex->started = Clock::now();
    CURL* easy = ex->handle.get();
    if (curl_multi_add_handle(impl_->multi.get(), easy) != CURLM_OK) {
        return fail(ErrorKind::Other, "Error while creating HttpConnection::OpenRequest()");
    }
    // The pool keeps the Exchange only once the multi has accepted its handle. After any earlier
    // failure, ex is freed on return.
    impl_->running.emplace(easy, std::move(ex));
    return std::nullopt;
}

// Each loop runs one perform and reports every finished transfer. It then calls beat, checks the
// stop descriptor, the idle case and the time limit, and waits for activity, the stop descriptor
// or the next wake-up.
bool ExchangePool::drive(Clock::time_point until, int stopFd, bool whenIdle, const Done& done,
                         const std::function<void()>& beat,
                         const std::function<Clock::duration()>& afterRound) {
    CURLM* multi = impl_->multi.get();
    auto lastBeat = Clock::now();
    for (;;) {
        int still = 0;
        if (multi != nullptr) {
            curl_multi_perform(multi, &still);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) {
                    continue;
                }
                const auto found = impl_->running.find(msg->easy_handle);
                if (found == impl_->running.end()) {
                    continue;
                }
                const CURLcode rc = msg->data.result;
                // The Exchange leaves running and its handle leaves the multi before done runs,
                // and it is freed first. So done may start new exchanges, and libcurl keeps
                // nothing that points at the old one.
                std::unique_ptr<Exchange> ex = std::move(found->second);
                impl_->running.erase(found);
                curl_multi_remove_handle(multi, ex->handle.get());
                const Status end = judge(*ex, rc);
                if (!end.ok()) {
                    log_.append(end.message());
                }
                const std::uint64_t id = ex->id;
                ex.reset();
                done(id, end);
            }
        }
        // The wait is capped at one second so that beat can run at least that often.
        Clock::duration again = std::chrono::seconds(1);
        if (afterRound) {
            again = std::min(again, afterRound());
        }
        const auto now = Clock::now();
        if (beat && now - lastBeat >= std::chrono::seconds(1)) {
            beat();
            lastBeat = now;
        }
        // The stop descriptor is tested before the time limit, so a set stop wins even when until
        // has passed.
        if (descriptorReadable(stopFd)) {
            return true;
        }
        if ((whenIdle && impl_->running.empty()) || now >= until) {
            return false;
        }
        const auto wait = std::min<Clock::duration>(until - now, again);
        // At least 1 ms, so a limit that is nearly due still waits briefly instead of returning at
        // once.
        const int waitMs = static_cast<int>(std::max<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(wait).count(), 1));
        curl_waitfd extra{stopFd, CURL_WAIT_POLLIN, 0};
        if (multi != nullptr) {
            curl_multi_poll(multi, stopFd >= 0 ? &extra : nullptr, stopFd >= 0 ? 1U : 0U, waitMs,
                            nullptr);
        } else {
            // Without a multi handle the loop waits on the stop descriptor alone, or simply sleeps
            // when there is none.
            pollfd p{stopFd, POLLIN, 0};
            ::poll(&p, stopFd >= 0 ? 1 : 0, waitMs);
        }
    }
}

// The handles leave the multi without any call to done. The clear then frees each Exchange
// together with its easy handle.
std::vector<std::uint64_t> ExchangePool::abandonAll() {
    std::vector<std::uint64_t> ids;
    for (auto& [easy, ex] : impl_->running) {
        if (impl_->multi) {
            curl_multi_remove_handle(impl_->multi.get(), easy);
        }
        ids.push_back(ex->id);
    }
    impl_->running.clear();
    return ids;
}

}  // namespace ixan
