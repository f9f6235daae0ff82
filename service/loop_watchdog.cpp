/*
 * Pings systemd's watchdog from a thread of its own while the poll loop keeps beating through
 * idle() and busy(). The thread checks three times per interval whether the last beat is within
 * the allowance for the loop's current state.
 */
#include "service/loop_watchdog.h"

#include <algorithm>

namespace ixan {

LoopWatchdog::LoopWatchdog(std::chrono::microseconds interval, std::function<void()> ping,
                           std::chrono::milliseconds busyAllowance,
                           std::chrono::milliseconds idleAllowance)
    : interval_(interval),
      ping_(std::move(ping)),
      busyAllowance_(busyAllowance),
      idleAllowance_(idleAllowance) {
    thread_ = std::thread([this] { run(); });
}

LoopWatchdog::~LoopWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LoopWatchdog::idle() {
    std::lock_guard lock(mutex_);
    lastBeat_ = Clock::now();
    busy_ = false;
}

void LoopWatchdog::busy() {
    std::lock_guard lock(mutex_);
    lastBeat_ = Clock::now();
    busy_ = true;
}

void LoopWatchdog::run() {
    // For example, a 30 s interval gives a check every 10 s.
    const auto period = interval_ / 3;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Idle with a 30 s interval: max(15 s, 3 s) = 15 s. With a 4 s interval: max(2 s, 3 s) = 3
        // s.
        const std::chrono::microseconds allowance =
            busy_ ? std::chrono::microseconds(busyAllowance_)
                  : std::max(interval_ / 2, std::chrono::microseconds(idleAllowance_));
        if (Clock::now() - lastBeat_ <= allowance) {
            // Unlocked during the ping so that idle() and busy() never wait on it.
            lock.unlock();
            ping_();
            lock.lock();
        }
        // Returns early once the destructor sets stopping_.
        wake_.wait_for(lock, period, [this] { return stopping_; });
    }
}

}  // namespace ixan
