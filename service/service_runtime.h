#pragma once
// The service itself: serviceMain runs the poll loop until a stop or shutdown control
// arrives through serviceControlHandler.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/activity_log.h"
#include "service/service_manager.h"
#include "service/stop_event.h"

namespace ixan {

inline constexpr std::chrono::milliseconds kStopWait{1000};
inline constexpr std::chrono::milliseconds kCycleRest{100};

using StopEventFactory = std::optional<StopEvent> (*)();

// What serviceMain needs from outside. host must outlive the call.
struct ServiceRuntime {
    ServiceHost* host = nullptr;
    // Where the service's own lines go (the start, failed status reports); must outlive
    // the call. Null: nowhere.
    const ActivityLog* log = nullptr;
    // One poll cycle; empty runs the loop without polling.
    std::function<void()> runPollCycle;
    // Once, after the running report and before the first cycle (stores what waits in
    // the spool); may be empty.
    std::function<void()> atStart;
    // Re-reads the configuration; runs between cycles after a parameter change control.
    // May be empty.
    std::function<void()> reloadConfiguration;
    // Optional: told the stop event's descriptor (readable once a stop arrives) as soon as
    // the event exists, before atStart.
    std::function<void(int stopFd)> stopDescriptor;
    // Optional: spends the wait before a cycle and the rest after it, in place of the plain
    // wait on the stop event and the sleep, so that work in flight (exchanges) goes on;
    // returns true as soon as the stop event is set.
    std::function<bool(std::chrono::milliseconds)> between;
    // Optional: once the loop has ended, before the stopped report.
    std::function<void()> atStop;
    StopEventFactory createStopEvent = &StopEvent::create;
};

// One run of the service. Owned by serviceMain; every field is set before the first
// status report and only read afterwards, by the handler too.
struct ServiceContext {
    std::optional<StopEvent> stopEvent;
    std::string serviceName;
    std::uintptr_t statusHandle = 0;
    ServiceHost* host = nullptr;
    const ActivityLog* log = nullptr;  // may be null
    // Set by the handler, taken by the loop between cycles.
    std::atomic<bool> reloadRequested{false};
};

// Appends "error in api call <apiName>" to log (when not null).
void logApiError(const ActivityLog* log, std::string_view apiName);

// Sends one status report; a failed report is logged as SetServiceStatus.
void reportServiceStatus(ServiceState state, ServiceContext& context);

// Stop and shutdown: stop pending, then the stop event is set. A parameter change asks
// the loop to re-read the configuration before its next cycle, without a report. Any
// other control: a running report. Never waits; always returns 0.
std::uint32_t serviceControlHandler(ServiceControl control, ServiceContext& context);

// args[0] is the service name. Reports running, runs atStart, then runs a poll cycle
// about every 1.1 seconds until the stop event is set, reports stopped and returns. A
// stop that arrives during a cycle takes effect when the cycle has returned; so does a
// parameter change, whose reload runs before the next cycle, never during one. If the stop event
// cannot be created, reports stopped at once and returns.
void serviceMain(const std::vector<std::string>& args, const ServiceRuntime& runtime);

}  // namespace ixan
