#pragma once
// An HTTP stand-in on 127.0.0.1 for tests: accepts connections on an ephemeral port one
// after the other, captures the raw bytes of the first request, notes when each complete
// request arrived and answers every one with scripted bytes. Every wait is bounded.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"

namespace ixan::test {

struct ServerScript {
    std::string response;  // sent once the request is complete; may be empty
    // After the response the connection stays open this long, or until the client
    // closes it (for stalls).
    std::chrono::milliseconds holdOpen{0};
};

// 200 with an empty body: a device with nothing to hand out.
inline const char* const kEmptyOkResponse =
    "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

class LoopbackServer {
  public:
    explicit LoopbackServer(ServerScript script);
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer();

    std::uint16_t port() const { return port_; }
    // The bytes of the first request (empty when none came).
    std::string request() const;
    int connections() const { return connections_.load(); }
    // When each complete request arrived, in order.
    std::vector<std::chrono::steady_clock::time_point> requestTimes() const;
    // False when fewer than count complete requests came within timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    void run();
    void serve(int fd);

    ServerScript script_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::string request_;
    std::vector<std::chrono::steady_clock::time_point> requestTimes_;
    std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens (bound, then released).
std::uint16_t unusedLoopbackPort();

// A listener whose accept queue is full, so a further connect gets no answer until
// its time-out. Holds the listener and the filler connection.
class FullBacklog {
  public:
    FullBacklog();
    std::uint16_t port() const { return port_; }

  private:
    UniqueFd listener_;
    UniqueFd filler_[4];
    std::uint16_t port_ = 0;
};

}  // namespace ixan::test
