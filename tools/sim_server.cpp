/*
 * Runs each simulated device as an HTTP server on top of httplib. SimDevice owns an Impl holding
 * the device's options, its DeviceLog, a cached export body and a DeviceHttpServer. That server's
 * connection loop reads through DeviceStream, which records raw request bytes and can mute the
 * answer. Every request reaches Impl::answer, which applies the injected delay, status, path,
 * method and credential checks before taking an export range from the log and sending its body
 * whole, cut, streamed or trickled. bind must succeed before start runs the accept loop on its own
 * thread, and stop wakes every waiting handler through a shared flag and condition variable, then
 * joins that thread.
 */
#include "tools/sim_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/errno_status.h"
#include "tools/sim_credentials.h"
#include "tools/sim_export_body.h"

namespace ixan::sim {
namespace {

// Waits are split into 100 ms slices, so a stop is noticed within about one slice.
constexpr int kSliceMs = 100;
constexpr std::size_t kChunk = 64 * 1024;
// The limit is passed to the library as the largest request payload it will accept.
constexpr std::size_t kMaxRequestBody = 1024 * 1024;

// For example, 5 s and 0 µs give 5000 ms.
int toMs(time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
}

// True when the descriptor became ready (or hung up) within the time-out.
bool pollFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        // An interrupted poll restarts with the full time-out. A time-out (0) or an error other
        // than EINTR returns false.
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        return r > 0;
    }
}

// Fills ip and port from the socket's peer or local address. When the lookup fails, or the family
// is neither IPv4 nor IPv6, ip is left empty and port 0.
void addressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
    const int r = peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len);
    ip.clear();
    port = 0;
    if (r != 0) {
        return;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

// The connection as the HTTP library sees it. It keeps the bytes the library consumes, so
// the request can be recorded exactly as it came over the wire; the recording goes out
// before the first byte of the answer. A muted stream reads normally and sends nothing.
class DeviceStream final : public httplib::Stream {
  public:
    DeviceStream(int sock, int readTimeoutMs, int writeTimeoutMs, RequestRecorder* recorder,
                 bool mute)
        : sock_(sock),
          readTimeoutMs_(readTimeoutMs),
          writeTimeoutMs_(writeTimeoutMs),
          recorder_(recorder),
          mute_(mute) {}

    // Bytes still in the buffer count as readable, so a pipelined next request is parsed without
    // waiting on the socket.
    bool is_readable() const override {
        return pos_ < len_ || pollFor(sock_, POLLIN, readTimeoutMs_);
    }

    bool is_writable() const override {
        // A writable socket is not enough: the peer must also not have closed, so streaming to a
        // client that has gone stops.
        return pollFor(sock_, POLLOUT, writeTimeoutMs_) && peerStillThere();
    }

    // One recv fills the 16 KiB buffer, and later reads are served from it. A poll time-out
    // returns -1 and an orderly close returns 0. Only the bytes handed to the library are kept for
    // recording, so bytes of a pipelined request still in the buffer are recorded with that
    // request.
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == len_) {
            if (!pollFor(sock_, POLLIN, readTimeoutMs_)) {
                return -1;
            }
            ssize_t n;
            do {
                n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                return n;
            }
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, len_ - pos_);
        std::memcpy(ptr, buffer_.data() + pos_, n);
        if (recorder_ != nullptr) {
            pending_.append(ptr, n);
        }
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        flushRecord();
        // A muted stream reports every byte as written, so the library finishes its answer
        // normally while nothing reaches the socket.
        if (mute_) {
            return static_cast<ssize_t>(size);
        }
        if (!pollFor(sock_, POLLOUT, writeTimeoutMs_)) {
            return -1;
        }
        ssize_t n;
        do {
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. The count returned may be
            // short.
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

    // The connection loop uses this to start the next request at once, without waiting on the
    // socket.
    bool hasBuffered() const { return pos_ < len_; }

    // The bytes of one request go out in a single append. A failed append is not reported.
    void flushRecord() {
        if (recorder_ != nullptr && !pending_.empty()) {
            recorder_->append(pending_);
            pending_.clear();
        }
    }

  private:
    // A readable socket whose peek finds the end of the stream has been closed by the peer.
    bool peerStillThere() const {
        // A zero time-out only inspects the socket. With nothing pending, the peer is taken to
        // still be there.
        pollfd p{sock_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) {
            return true;
        }
        if ((p.revents & (POLLERR | POLLHUP)) != 0) {
            return false;
        }
        char byte;
        // Peeking leaves the byte for the next read. A return of 0 means the peer shut down, while
        // data or EAGAIN means it is still connected.
        const ssize_t n = ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
    }

    const int sock_;
    const int readTimeoutMs_;
    const int writeTimeoutMs_;
    RequestRecorder* const recorder_;
    const bool mute_;
    std::vector<char> buffer_ = std::vector<char>(16 * 1024);
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::string pending_;
};

// The library's server with the connection handling replaced by one over DeviceStream.
class DeviceHttpServer final : public httplib::Server {
  public:
    // stopping refers to Impl::stopFlag, which is declared before the server in Impl, so it is
    // initialised first and outlives it.
    DeviceHttpServer(RequestRecorder* recorder, bool mute, const std::atomic<bool>& stopping)
        : recorder_(recorder), mute_(mute), stopping_(stopping) {}

    // Closes a listening socket that never got to serve.
    void closeUnstarted() {
        // The exchange leaves INVALID_SOCKET behind, so the socket is closed at most once.
        const socket_t s = svr_sock_.exchange(INVALID_SOCKET);
        if (s != INVALID_SOCKET) {
            ::close(s);
        }
    }

  private:
    // With a time-out of 0, or once stopping is set, this returns false without polling.
    bool waitForRequest(int sock, int timeoutMs) const {
        for (int waited = 0; waited < timeoutMs && !stopping_; waited += kSliceMs) {
            if (pollFor(sock, POLLIN, std::min(kSliceMs, timeoutMs - waited))) {
                return true;
            }
        }
        return false;
    }

    // Serves up to keep_alive_max_count_ requests on one connection. The first request may take
    // the read time-out to arrive, and later ones the idle keep-alive time-out. count == 1 tells
    // process_request that this is the last answer, so it announces the close.
    bool process_and_close_socket(socket_t sock) override {
        bool ret = false;
        {
            DeviceStream strm(sock, toMs(read_timeout_sec_, read_timeout_usec_),
                              toMs(write_timeout_sec_, write_timeout_usec_), recorder_, mute_);
            const int firstWait = toMs(read_timeout_sec_, read_timeout_usec_);
            const int idleWait = static_cast<int>(keep_alive_timeout_sec_ * 1000);
            for (std::size_t count = keep_alive_max_count_; count > 0; --count) {
                const bool first = count == keep_alive_max_count_;
                if (!strm.hasBuffered() && !waitForRequest(sock, first ? firstWait : idleWait)) {
                    break;
                }
                bool closed = false;
                // A device answers uncompressed, whatever the client offers.
                ret = process_request(strm, count == 1, closed, [](httplib::Request& req) {
                    req.headers.erase("Accept-Encoding");
                });
                // Flushing after each request also records a request whose answer was never
                // written, for example one that was muted or failed.
                strm.flushRecord();
                // A muted connection ends after its first request, as --close-without-answer
                // requires.
                if (!ret || closed || mute_) {
                    break;
                }
            }
            strm.flushRecord();
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        // The result is that of the last request processed, false if none was.
        return ret;
    }

    RequestRecorder* const recorder_;
    const bool mute_;
    const std::atomic<bool>& stopping_;
};

// Phrases for the page title. Any other status gets "Error", so 418 is titled "418 Error".
const char* reasonPhrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Error";
    }
}

void setPage(httplib::Response& res, int status) {
    res.status = status;
    // 204 and 304 carry no body under HTTP, so only the status is set.
    if (status == 204 || status == 304) {
        return;
    }
    // For example, 404 gives the title "404 Not Found".
    const std::string title = std::to_string(status) + " " + reasonPhrase(status);
    res.set_content("<html><head><title>" + title + "</title></head><body><h1>" + title +
                        "</h1></body></html>\n",
                    "text/html");
}

}  // namespace

struct SimDevice::Impl {
    Impl(const SimOptions& o, int index, RequestRecorder* r)
        : options(o),
          deviceIndex(index),
          log(deviceLogSettings(o)),
          server(r, o.closeWithoutAnswer, stopFlag) {}

    // False when the device stops before the time is up.
    bool waitUnlessStopped(int ms) {
        // Returns true when the full time passes without a stop. stop sets stopping under
        // waitMutex before notifying, so a wake-up cannot be lost between the check and the wait.
        std::unique_lock lock(waitMutex);
        return !waitCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
    }

    ExportBody bodyFor(const EventRange& range) {
        // Exports of the same range reuse the composed body instead of composing it again.
        // cacheMutex serialises the worker threads.
        std::lock_guard lock(cacheMutex);
        if (!cachedRange || !(*cachedRange == range)) {
            cachedBody = composeExportBody(options, deviceIndex, range);
            cachedRange = range;
        }
        return cachedBody;
    }

    void sendBody(httplib::Response& res, const ExportBody& body) {
        res.status = 200;
        const bool cut = options.abortMidBody || options.stallMidBody;
        // --trickle is checked first, so with it the whole body goes out slowly even when
        // --abort-mid-body or --stall-mid-body is set.
        if (options.trickle > 0) {
            sendSlowly(res, body);
            return;
        }
        if (!cut && !options.oversize) {
            // With no cut and no oversize, the body is copied into one string and sent with its
            // length.
            std::string text(static_cast<std::size_t>(body.size()), '\0');
            body.copy(0, text.size(), text.data());
            res.set_content(std::move(text), "text/plain");
            return;
        }
        // A cut body announces its full length but stops at half, so a 1001-byte body stops after
        // 500 bytes.
        const std::uint64_t end = cut ? body.size() / 2 : body.size();
        // The buffer sits behind a shared_ptr, so every copy of the provider lambda uses the same
        // storage after sendBody has returned.
        auto buffer = std::make_shared<std::vector<char>>(kChunk);
        res.set_content_provider(
            static_cast<std::size_t>(body.size()), "text/plain",
            [this, body, end, buffer](std::size_t offset, std::size_t length,
                                      httplib::DataSink& sink) {
                // At the cut, stall mode holds the connection until the peer goes away or the
                // device stops. Returning false then makes the library close the connection
                // mid-body.
                if (offset >= end) {
                    if (options.stallMidBody) {
                        while (sink.is_writable() && waitUnlessStopped(kSliceMs)) {
                        }
                    }
                    return false;  // the connection is closed mid-body
                }
                // Each piece is capped by what the library asks for, by kChunk and by the bytes
                // left before end.
                const std::size_t wanted = static_cast<std::size_t>(
                    std::min<std::uint64_t>({length, kChunk, end - offset}));
                const std::size_t n = body.copy(offset, wanted, buffer->data());
                return sink.write(buffer->data(), n);
            });
    }

    // The whole body, a few bytes at a time, at --trickle bytes a second.
    void sendSlowly(httplib::Response& res, const ExportBody& body) {
        // A piece is a tenth of the rate, at least one byte, followed by a pause of 1000 × piece /
        // rate ms. For example, 2000 B/s gives 200-byte pieces 100 ms apart, and 5 B/s gives
        // 1-byte pieces 200 ms apart.
        const std::uint64_t piece = std::max<std::uint64_t>(1, options.trickle / 10);
        const int pauseMs =
            static_cast<int>(std::max<std::uint64_t>(1, 1000 * piece / options.trickle));
        auto buffer = std::make_shared<std::vector<char>>(static_cast<std::size_t>(piece));
        res.set_content_provider(
            static_cast<std::size_t>(body.size()), "text/plain",
            [this, body, piece, pauseMs, buffer](std::size_t offset, std::size_t length,
                                                 httplib::DataSink& sink) {
                // A stop during the pause ends the body early.
                if (!waitUnlessStopped(pauseMs)) {
                    return false;
                }
                const std::size_t wanted = static_cast<std::size_t>(
                    std::min<std::uint64_t>({length, piece, body.size() - offset}));
                const std::size_t n = body.copy(offset, wanted, buffer->data());
                return sink.write(buffer->data(), n);
            });
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        // A delay cut short by a stop is answered with 503.
        if (options.delayMs > 0 && !waitUnlessStopped(options.delayMs)) {
            setPage(res, 503);
            return;
        }
        if (options.closeWithoutAnswer) {
            return;  // the stream is muted; the connection closes after this request
        }
        // An injected status takes precedence over the path, method and credential checks, but
        // only after the delay.
        if (options.status != 0) {
            setPage(res, options.status);
            return;
        }
        // When the configured path contains a query, the full target must match it. Otherwise only
        // the path is compared, so any query string is accepted.
        const bool withQuery = options.path.find('?') != std::string::npos;
        if ((withQuery ? req.target : req.path) != options.path) {
            setPage(res, 404);
            return;
        }
        // The method is checked after the path, so a wrong path gives 404 whatever the method.
        if (req.method != "POST") {
            setPage(res, 405);
            res.set_header("Allow", "POST");
            return;
        }
        // A body without credentials counts the same as wrong credentials.
        const std::optional<FormCredentials> credentials = parseFormCredentials(req.body);
        if (!credentials || credentials->user != options.user ||
            credentials->pass != options.pass) {
            if (options.authFailure == AuthFailure::EmptyBody) {
                res.status = 200;
                res.set_content(std::string(), "text/plain");
            } else {
                setPage(res, 401);
            }
            return;
        }
        // The log is asked for an export only after the credentials pass, so refused requests
        // never call takeExport.
        sendBody(res, bodyFor(log.takeExport()));
    }

    const SimOptions options;
    const int deviceIndex;
    DeviceLog log;

    std::atomic<bool> stopFlag{false};
    std::mutex waitMutex;
    std::condition_variable waitCv;
    // stopping is read under waitMutex for the condition variable, and stopFlag is the atomic that
    // the server's wait loop polls.
    bool stopping = false;

    std::mutex cacheMutex;
    std::optional<EventRange> cachedRange;
    ExportBody cachedBody;

    DeviceHttpServer server;
    std::thread thread;
    // listenDone is set when the accept loop returns, so stop does not spin forever on a loop that
    // ended early.
    std::atomic<bool> listenDone{false};
    // The port stays 0 until bind succeeds, and start does nothing while it is 0.
    int port = 0;
};

SimDevice::SimDevice(const SimOptions& options, int deviceIndex, RequestRecorder* recorder)
    : impl_(std::make_unique<Impl>(options, deviceIndex, recorder)) {
    httplib::Server& s = impl_->server;
    const int threads = options.threads;
    // Each device gets its own pool of --threads workers.
    s.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    // SO_REUSEADDR only: without SO_REUSEPORT a port in use is an error, not shared.
    s.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A new connection has 5 s for its first request, and an idle keep-alive connection 5 s for
    // the next one.
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    s.set_keep_alive_timeout(5);
    s.set_payload_max_length(kMaxRequestBody);
    // The handler holds a raw Impl pointer, which is valid for as long as the SimDevice owns its
    // Impl.
    const auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->answer(req, res);
    };
    // The same handler takes every method and any path, so answer itself decides between 404 and
    // 405.
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    s.Patch(".*", handler);
    s.Delete(".*", handler);
    s.Options(".*", handler);
}

SimDevice::~SimDevice() {
    stop();
}

// Port 0 asks bind_to_any_port for a free port, and it returns that port. Otherwise bind_to_port's
// result is mapped to the given port or -1, so any value ≤ 0 means failure.
Status SimDevice::bind(const ListenAddress& address) {
    // Clearing errno first means a nonzero errno below can only come from this bind.
    errno = 0;
    const int port =
        address.port == 0
            ? impl_->server.bind_to_any_port(address.host)
            : (impl_->server.bind_to_port(address.host, address.port) ? address.port : -1);
    if (port <= 0) {
        const std::string what =
            "cannot listen on " + address.host + ":" + std::to_string(address.port);
        // A name that does not resolve leaves errno alone.
        return errno != 0 ? errnoStatus(errno, what) : Status::error(ErrorKind::NotFound, what);
    }
    impl_->port = port;
    return Status::success();
}

int SimDevice::port() const {
    return impl_->port;
}

void SimDevice::start() {
    // start does nothing when the device was already started or was never bound.
    if (impl_->thread.joinable() || impl_->port == 0) {
        return;
    }
    impl_->thread = std::thread([impl = impl_.get()] {
        impl->server.listen_after_bind();
        impl->listenDone = true;
    });
}

// Wakes every handler waiting in waitUnlessStopped and makes the connection waits give up. A
// device that was never started only has its bound socket closed.
void SimDevice::stop() {
    {
        std::lock_guard lock(impl_->waitMutex);
        impl_->stopping = true;
    }
    impl_->stopFlag = true;
    impl_->waitCv.notify_all();
    if (!impl_->thread.joinable()) {
        impl_->server.closeUnstarted();
        return;
    }
    // The library ignores a stop that comes before its accept loop runs.
    while (!impl_->server.is_running() && !impl_->listenDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopping is only reliable once the accept loop is running, and the join then waits for
    // listen_after_bind to return.
    impl_->server.stop();
    impl_->thread.join();
}

}  // namespace ixan::sim
