#pragma once
// systemd's watchdog fed from the poll loop: a ping goes out only while the loop shows
// that it moves. Between cycles the loop beats about once a second; during a cycle it
// beats after each device, and one device's poll may take long (time-outs, a large
// export), so a busy loop is given more time before the pings stop.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ixan {

// Longest time one device's poll may take before the loop counts as hung: more than any
// exchange within its time-outs plus the store run of a large export.
inline constexpr std::chrono::minutes kBusyLoopAllowance{15};
// Shortest time an idle loop may go without a beat: longer than one pass of the loop.
inline constexpr std::chrono::seconds kIdleAllowance{3};

class LoopWatchdog {
  public:
    // interval: systemd's WatchdogSec; pings go out three times per interval while the
    // last beat is recent enough: when idle, half an interval but at least idleAllowance
    // (the loop beats once per pass of about 1.1 s); when busy, busyAllowance.
    LoopWatchdog(std::chrono::microseconds interval, std::function<void()> ping,
                 std::chrono::milliseconds busyAllowance = kBusyLoopAllowance,
                 std::chrono::milliseconds idleAllowance = kIdleAllowance);
    LoopWatchdog(const LoopWatchdog&) = delete;
    LoopWatchdog& operator=(const LoopWatchdog&) = delete;
    // Stops the pings and waits for the pinging thread.
    ~LoopWatchdog();

    // The loop is between cycles.
    void idle();
    // A cycle is under way and has just made progress.
    void busy();

  private:
    void run();

    using Clock = std::chrono::steady_clock;
    const std::chrono::microseconds interval_;
    const std::function<void()> ping_;
    const std::chrono::milliseconds busyAllowance_;
    const std::chrono::milliseconds idleAllowance_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point lastBeat_ = Clock::now();
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ixan
