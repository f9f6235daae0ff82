#pragma once
// One pass over the configured devices: fetch each device that is due and store what it
// delivered.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/config.h"
#include "events/event_database.h"
#include "polling/export_request.h"

namespace ixan {

// How one device's poll went wrong.
enum class PollFailure {
    None,
    Fetch,  // no answer, or not the export (the activity log tells why)
    Store,  // the answer could not be stored
};

// What one poll of one device came to; the service turns these into its health report.
struct PollOutcome {
    std::string host;
    std::int32_t port = 80;
    std::int32_t interval = 0;
    std::int64_t attemptedAt = 0;  // seconds since 1970-01-01 UTC
    PollFailure failure = PollFailure::None;
    std::string error;             // why, when failure != None
    std::size_t eventsStored = 0;  // rows the table took
};

// What a cycle needs from the outside; the real ones are the clock, fetchDeviceExport
// and storeExport.
struct PollCycleDeps {
    std::function<std::int64_t()> now;  // seconds since 1970-01-01 UTC
    std::function<FetchResult(const NodeEntry& device)> fetch;
    std::function<StoreOutcome(const std::string& text)> store;
    std::ostream* out = nullptr;  // "last run: " lines
    // Told of every polled device once its poll is over; may be empty.
    std::function<void(const PollOutcome&)> report;
};

// A device is due when it was never polled (lastRun 0) or when more than interval
// seconds have passed since lastRun, in signed 64-bit arithmetic.
bool isDue(std::int64_t lastRun, std::int32_t interval, std::int64_t now);

// Walks devices in order; writes back only each polled device's lastRun.
void runPollCycle(std::vector<NodeEntry>& devices, const PollCycleDeps& deps);

// The cycle over the process configuration with the real clock, HTTP and database.
void runPollCycle(const std::function<void(const PollOutcome&)>& report = {});

}  // namespace ixan
