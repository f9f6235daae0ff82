// SystemdServiceHost in this process: the test plays both systemd (the notify socket,
// the stop signal) and the service. The dispatcher blocks SIGTERM and SIGINT in this
// process for good, hence a test program of its own.

#include "service/systemd_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/config.h"
#include "common/unique_fd.h"
#include "service/tests/test_support.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;

// Plays systemd's side of the notify protocol: it binds a datagram socket at path and points this
// process's NOTIFY_SOCKET at it for as long as the object lives.
class NotifyEnvironment {
  public:
    explicit NotifyEnvironment(const std::string& path) {
        fd_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path starts zero-filled and at most its size minus one bytes are copied, so the path
        // stays terminated; a longer path is cut short.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // Throws if either the socket or the bind failed; NOTIFY_SOCKET is set only after a
        // successful bind, overwriting any earlier value.
        if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("cannot bind " + path);
        }
        ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~NotifyEnvironment() { ::unsetenv("NOTIFY_SOCKET"); }

    // Returns every datagram already queued, without blocking: a zero-timeout poll ends the loop
    // as soon as nothing is pending, and each datagram, up to 512 bytes, becomes one string.
    std::vector<std::string> received() {
        std::vector<std::string> out;
        char buf[512];
        for (;;) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) {
                return out;
            }
            const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (n < 0) {
                return out;
            }
            out.emplace_back(buf, static_cast<std::size_t>(n));
        }
    }

  private:
    UniqueFd fd_;
};

TEST(SystemdHostTest, NotifyMessages) {
    EXPECT_EQ(notifyMessage(ServiceState::Running), "READY=1");
    EXPECT_EQ(notifyMessage(ServiceState::StopPending), "STOPPING=1");
    EXPECT_EQ(notifyMessage(ServiceState::Stopped), "STATUS=stopped");
}

TEST(SystemdHostTest, RefusesWithoutNotifySocket) {
    ::unsetenv("NOTIFY_SOCKET");
    SystemdServiceHost host;
    bool ran = false;
    // For both unset and empty NOTIFY_SOCKET, dispatch must return false and never call the entry;
    // the final unsetenv keeps later tests in this program unaffected.
    EXPECT_FALSE(host.dispatch({"", [&](const std::vector<std::string>&) { ran = true; }}));
    EXPECT_FALSE(ran);
    ::setenv("NOTIFY_SOCKET", "", 1);
    EXPECT_FALSE(host.dispatch({"", [&](const std::vector<std::string>&) { ran = true; }}));
    EXPECT_FALSE(ran);
    ::unsetenv("NOTIFY_SOCKET");
}

// A stop signal that arrives before the service accepts stop is held back, then
// delivered on the dispatching thread; the dispatcher returns after serviceMain.
TEST(SystemdHostTest, EarlyStopIsDeliveredOnTheMainThreadOnceStopIsAccepted) {
    test::TempDir dir;
    NotifyEnvironment notify(dir.file("notify"));
    SystemdServiceHost host;

    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::string> events;
    auto note = [&](const std::string& e) {
        std::lock_guard lock(m);
        events.push_back(e);
        changed.notify_all();
    };
    std::vector<std::string> args;
    bool serviceReturned = false;

    // dispatch runs the entry below and returns only after the entry has returned, as
    // serviceReturned checks.
    const bool dispatched = host.dispatch(
        {"", [&](const std::vector<std::string>& a) {
             args = a;
             // handle is captured by reference in its own initializer; the handler reads it only
             // later, after registerHandler has returned.
             const std::uintptr_t handle =
                 host.registerHandler("IXAN", [&](ServiceControl control) -> std::uint32_t {
                     note(std::string("control ") +
                          std::to_string(static_cast<std::uint32_t>(control)) +
                          (std::this_thread::get_id() == mainThread ? " on main thread"
                                                                    : " on service thread"));
                     ServiceStatus pending;
                     pending.currentState = ServiceState::StopPending;
                     host.setStatus(handle, pending);
                     return 0;
                 });
             ::kill(::getpid(), SIGTERM);
             // The SIGTERM just raised must be held back for these 200 ms, since the handler may
             // not run before the running report.
             std::this_thread::sleep_for(200ms);
             note("running");
             // Left at its defaults; the expected READY=1 shows that the default state is reported
             // as running.
             ServiceStatus running;
             host.setStatus(handle, running);
             {
                 std::unique_lock lock(m);
                 // Waits up to 2 s for the held-back stop to reach the handler after the running
                 // report.
                 changed.wait_for(lock, 2s, [&] { return events.size() >= 2; });
             }
             ServiceStatus stopped;
             stopped.currentState = ServiceState::Stopped;
             host.setStatus(handle, stopped);
             // Signals after the stopped report reach nobody and harm nothing.
             ::kill(::getpid(), SIGTERM);
             // Gives the late signal time to arrive; it must yield no control and no notify
             // message.
             std::this_thread::sleep_for(50ms);
             serviceReturned = true;
         }});

    EXPECT_TRUE(dispatched);
    EXPECT_TRUE(serviceReturned);
    EXPECT_EQ(args, std::vector<std::string>{"IXAN"});
    // The stop must arrive as control 1, after "running", on the thread that called dispatch
    // rather than the one running the entry.
    EXPECT_EQ(events, (std::vector<std::string>{"running", "control 1 on main thread"}));
    EXPECT_EQ(notify.received(),
              (std::vector<std::string>{"READY=1", "STOPPING=1", "STATUS=stopped"}));
}

}  // namespace
}  // namespace ixan
