/*
 * Hosts the service under systemd. dispatch blocks the stop signals, starts serviceMain on its own
 * thread, and then waits on a signalfd and a wake eventfd. Each signal becomes a control that is
 * queued in pending_. Queued controls reach the handler only after a status report that accepts
 * stop, and never after the stopped report. setStatus records those two points and wakes the
 * dispatcher when controls were waiting. Every field is shared between the two threads under one
 * recursive mutex. Because the mutex is recursive, a handler that reports from inside
 * deliverPending does not deadlock.
 */
#include "service/systemd_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "common/unique_fd.h"

namespace ixan {

namespace {

constexpr std::uintptr_t kStatusHandle = 1;
// The stop bit of controlsAccepted; the default 0x5 includes it.
constexpr std::uint32_t kAcceptStop = 0x1;

// Resets a non-blocking eventfd.
void drainEventFd(int fd) {
    std::uint64_t count = 0;
    // The counter resets on the first read; a further read fails with EAGAIN on the non-blocking
    // fd and ends the loop.
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

}  // namespace

std::string notifyMessage(ServiceState state) {
    switch (state) {
        case ServiceState::Running:
            return "READY=1";
        case ServiceState::StopPending:
            return "STOPPING=1";
        case ServiceState::StartPending:
            return "STATUS=starting";
        case ServiceState::Stopped:
            return "STATUS=stopped";
    }
    return "STATUS=unknown";
}

std::uintptr_t SystemdServiceHost::registerHandler(const std::string& /*serviceName*/,
                                                   ServiceControlHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    return kStatusHandle;
}

bool SystemdServiceHost::setStatus(std::uintptr_t statusHandle, const ServiceStatus& status) {
    std::lock_guard lock(mutex_);
    // State bookkeeping happens before the handle check, so even a report on a wrong handle stops
    // or opens delivery.
    if (status.currentState == ServiceState::Stopped) {
        stopped_ = true;
    } else if ((status.controlsAccepted & kAcceptStop) != 0 && !accepting_) {
        accepting_ = true;
        // Controls that arrived before the first accepting report were held back; the wake makes
        // the dispatcher deliver them now.
        if (!pending_.empty()) {
            wakeDispatcher();
        }
    }
    if (statusHandle != kStatusHandle) {
        return false;
    }
    // sd_notify returns 0 when NOTIFY_SOCKET is unset and a negative value on error; both count as
    // failure.
    return sd_notify(0, notifyMessage(status.currentState).c_str()) > 0;
}

void SystemdServiceHost::wakeDispatcher() {
    const std::uint64_t one = 1;
    // Outside dispatch wakeFd_ is -1 and the wake is skipped.
    if (wakeFd_ >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void SystemdServiceHost::deliverPending() {
    std::lock_guard lock(mutex_);
    // After the stopped report, queued controls are dropped and the handler is never called again.
    if (stopped_) {
        pending_.clear();
        return;
    }
    // The handler runs with mutex_ held; the recursive mutex lets it call setStatus.
    while (accepting_ && !pending_.empty() && handler_) {
        const ServiceControl control = pending_.front();
        pending_.pop_front();
        handler_(control);
    }
}

bool SystemdServiceHost::dispatch(const ServiceTable& table) {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (socket == nullptr || *socket == '\0' || !table.serviceMain) {
        return false;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // systemctl reload: without this the default action of SIGHUP would end the
    // collector in the middle of a store run.
    sigaddset(&stopSignals, SIGHUP);
    // Blocked before the service thread exists, so it inherits the mask and the
    // signals reach only the signalfd below.
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        return false;
    }
    UniqueFd signals(::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!signals || !wake) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        wakeFd_ = wake.get();
    }

    bool finished = false;
    std::thread service;
    try {
        // finished is written under mutex_ and followed by a wake, so the dispatcher sees it on
        // its next pass.
        service = std::thread([this, &table, &finished] {
            table.serviceMain({kServiceName});
            std::lock_guard lock(mutex_);
            finished = true;
            wakeDispatcher();
        });
    } catch (const std::system_error&) {
        std::lock_guard lock(mutex_);
        wakeFd_ = -1;
        return false;
    }

    for (;;) {
        pollfd fds[2] = {{signals.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        // On failure revents stay 0 from the initialiser, so only the queued Stop is delivered.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            // No way left to hear a stop request: stop now rather than run unstoppable.
            std::lock_guard lock(mutex_);
            pending_.push_back(ServiceControl::Stop);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            // Drains every queued signal; each SIGHUP becomes a parameter change and every other
            // signal a stop.
            while (::read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                std::lock_guard lock(mutex_);
                pending_.push_back(info.ssi_signo == SIGHUP ? ServiceControl::ParamChange
                                                            : ServiceControl::Stop);
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            drainEventFd(wake.get());
        }
        deliverPending();
        // Checked after delivery, so controls queued in the same pass still reach the handler
        // before the loop ends.
        std::lock_guard lock(mutex_);
        if (finished) {
            break;
        }
    }
    service.join();
    std::lock_guard lock(mutex_);
    // Cleared before wake is closed on return, so a later setStatus writes to no descriptor.
    wakeFd_ = -1;
    return true;
}

}  // namespace ixan
