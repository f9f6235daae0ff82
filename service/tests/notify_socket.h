/*
 * Plays the receiving end of sd_notify for tests. The constructor binds a Unix datagram socket at
 * the given path, and each datagram the service sends is read back as one string. receive waits
 * for a single message. receiveState calls receive repeatedly under one shared deadline and
 * discards watchdog pings and free-form status lines, so the caller sees only the next state
 * change. The socket lives as long as the object.
 */
#pragma once
// The test in systemd's place: the socket that sd_notify writes to.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/unique_fd.h"

namespace ixan::test {

class NotifySocket {
  public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // strncpy into the zeroed address copies at most one byte less than sun_path holds, so an
        // over-long path is cut short but stays NUL-terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("cannot bind " + path);
        }
    }
    const std::string& path() const { return path_; }

    std::optional<std::string> receive(std::chrono::milliseconds timeout) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
            return std::nullopt;
        }
        // recv truncates a datagram longer than 4096 bytes to the buffer size.
        char buf[4096];
        const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
        if (n < 0) {
            return std::nullopt;
        }
        return std::string(buf, static_cast<std::size_t>(n));
    }

    // The next status report (READY=1, STOPPING=1, STATUS=stopped), passing over the
    // health lines and watchdog pings that come between them.
    std::optional<std::string> receiveState(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The wait is clamped at zero because poll treats a negative timeout as no limit. A
            // zero wait still picks up a message that is already queued.
            std::optional<std::string> m = receive(std::max(left, std::chrono::milliseconds(0)));
            if (!m || !isHealthMessage(*m)) {
                return m;
            }
        }
    }

    static bool isHealthMessage(const std::string& m) {
        return m == "WATCHDOG=1" ||
               (m.rfind("STATUS=", 0) == 0 && m != "STATUS=stopped" && m != "STATUS=starting");
    }

  private:
    std::string path_;
    UniqueFd fd_;
};

}  // namespace ixan::test
