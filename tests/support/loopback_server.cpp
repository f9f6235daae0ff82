/*
 * Runs a one-thread HTTP responder on an ephemeral loopback port. The constructor binds and
 * listens, then starts run, which polls the listener and hands each accepted connection to serve
 * before accepting the next one. serve reads until a full request arrives or five seconds pass,
 * records it under mutex_, sends the scripted response and may hold the socket open. The test
 * thread reads copies under the same mutex, while stop_ and connections_ are atomics.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <stdexcept>

namespace ixan::test {

namespace {

// Bounds how long serve reads one request; that read loop does not check stop_, so this is also
// how long the destructor may wait for it.
constexpr std::chrono::milliseconds kIoTimeout{5000};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Port 0 lets the kernel pick a free port, which getsockname reads back into port. A negative
// backlog skips listen and leaves a socket that is bound but not listening.
UniqueFd boundSocket(int backlog, std::uint16_t& port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in addr = loopback(0);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("bind failed");
    }
    if (backlog >= 0 && ::listen(fd.get(), backlog) != 0) {
        throw std::runtime_error("listen failed");
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
    return fd;
}

// poll also reports hang-up and error as ready; a timeout or an interrupted poll gives false, so
// callers simply loop again.
bool waitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

// Head plus as many body bytes as Content-Length announces.
bool requestComplete(const std::string& data) {
    const std::size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    std::size_t length = 0;
    const std::size_t header = data.find("\r\nContent-Length: ");
    if (header != std::string::npos && header < end) {
        // 18 is the length of the searched prefix, CRLF included. The header only counts when it
        // lies before the blank line, so body text cannot supply it.
        length = std::strtoul(data.c_str() + header + 18, nullptr, 10);
    }
    // Example: a head whose blank line starts at index 40, with a length of 5, needs at least 40 +
    // 4 + 5 = 49 bytes.
    return data.size() >= end + 4 + length;
}

}  // namespace

LoopbackServer::LoopbackServer(ServerScript script) : script_(std::move(script)) {
    // listener_ and port_ must be set before the thread starts, since run uses listener_ at once.
    listener_ = boundSocket(16, port_);
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    stop_ = true;
    thread_.join();
}

std::string LoopbackServer::request() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_;
}

std::vector<std::chrono::steady_clock::time_point> LoopbackServer::requestTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestTimes_;
}

bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (requestTimes().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void LoopbackServer::run() {
    while (!stop_) {
        // The 50 ms poll sets how often stop_ is rechecked while no client comes.
        if (!waitReadable(listener_.get(), std::chrono::milliseconds(50))) {
            continue;
        }
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) {
            continue;
        }
        ++connections_;
        serve(client.get());
    }
}

void LoopbackServer::serve(int fd) {
    std::string data;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + kIoTimeout;
    while (!requestComplete(data) && std::chrono::steady_clock::now() < deadline) {
        if (!waitReadable(fd, std::chrono::milliseconds(50))) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A closed or failed connection ends reading early; whatever arrived is still recorded
        // below.
        if (n <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first connection's bytes are kept, even when they were incomplete.
        if (request_.empty()) {
            request_ = data;
        }
        if (requestComplete(data)) {
            requestTimes_.push_back(std::chrono::steady_clock::now());
        }
    }
    std::size_t sent = 0;
    while (sent < script_.response.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE,
        // which would end the test program.
        const ssize_t n = ::send(fd, script_.response.data() + sent, script_.response.size() - sent,
                                 MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    const auto holdUntil = std::chrono::steady_clock::now() + script_.holdOpen;
    while (!stop_ && std::chrono::steady_clock::now() < holdUntil) {
        // Bytes the client sends meanwhile are read and dropped; only end of stream or an error
        // leaves early.
        if (waitReadable(fd, std::chrono::milliseconds(50)) &&
            ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
            break;  // the client gave up
        }
    }
}

std::uint16_t unusedLoopbackPort() {
    std::uint16_t port = 0;
    // fd closes when it goes out of scope here, which releases the port for the caller.
    UniqueFd fd = boundSocket(-1, port);
    return port;
}

FullBacklog::FullBacklog() {
    listener_ = boundSocket(0, port_);
    // Fill the accept queue; once it is full the kernel drops further handshakes.
    for (UniqueFd& filler : filler_) {
        // Nonblocking, so connect returns at once instead of waiting for a handshake that the full
        // queue may never complete.
        filler.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in addr = loopback(port_);
        ::connect(filler.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
}

}  // namespace ixan::test
