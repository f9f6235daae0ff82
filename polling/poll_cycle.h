#pragma once
// One pass over the configured devices: fetch each device that is due and hand what it
// delivered to the spool and the database.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/activity_log.h"
#include "common/config.h"
#include "polling/export_request.h"
#include "polling/hand_off.h"

namespace ixan {

// How one device's poll went wrong.
enum class PollFailure {
    None,
    Fetch,  // no answer, or not the export (the activity log tells why)
    Store,  // the answer could not be stored (it waits in the spool)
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
// and the hand-off.
struct PollCycleDeps {
    std::function<std::int64_t()> now;  // seconds since 1970-01-01 UTC
    // The body as the device sent it, with the outcome of the exchange.
    std::function<FetchResult(const NodeEntry& device)> fetch;
    // Keeps and stores a non-empty body.
    std::function<Delivery(const NodeEntry& device, const std::string& body)> deliver;
    // Optional: runs before the first device (stores what waits in the spool).
    std::function<void()> startCycle;
    // Optional: false skips a due device without a trace, leaving it due (polling paused).
    std::function<bool()> mayPoll;
    std::ostream* out = nullptr;  // "last run: " lines
    // Told of every polled device once its poll is over; may be empty.
    std::function<void(const PollOutcome&)> report;
};

// The end of one device's poll, the same in every kind of cycle: a body goes to
// `deliver`, an empty or missing one gives "no data received from host" in the activity
// log. Returns the outcome with the device, the time of the attempt and what became of it.
PollOutcome endOfPoll(const ActivityLog& log, const NodeEntry& device, std::int64_t attemptedAt, const Status& fetched,
                      bool withBody, const std::function<Delivery()>& deliver);

// A device is due when it was never polled (lastRun 0) or when more than interval
// seconds have passed since lastRun, in signed 64-bit arithmetic.
bool isDue(std::int64_t lastRun, std::int32_t interval, std::int64_t now);

// Walks devices in order, logging to `log`; writes back only each polled device's lastRun.
void runPollCycle(std::vector<NodeEntry>& devices, const PollCycleDeps& deps,
                  const ActivityLog& log);

}  // namespace ixan
