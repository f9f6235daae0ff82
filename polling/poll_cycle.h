#pragma once
// One pass over the configured devices: fetch each device that is due and hand what it
// delivered to the spool and the database.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/config.h"

namespace ixan {

class HandOff;

// What a cycle needs from the outside; the real ones are the clock, fetchExportBody and
// the hand-off.
struct PollCycleDeps {
    std::function<std::int64_t()> now;  // seconds since 1970-01-01 UTC
    // The body as the device sent it; empty when there is none or the fetch failed.
    std::function<std::string(const NodeEntry& device)> fetch;
    // Keeps and stores a non-empty body.
    std::function<void(const NodeEntry& device, const std::string& body)> deliver;
    // Optional: runs before the first device (stores what waits in the spool).
    std::function<void()> startCycle;
    // Optional: false skips a due device without a trace, leaving it due (polling paused).
    std::function<bool()> mayPoll;
    std::ostream* out = nullptr;  // "last run: " lines
};

// A device is due when it was never polled (lastRun 0) or when more than interval
// seconds have passed since lastRun, in signed 64-bit arithmetic.
bool isDue(std::int64_t lastRun, std::int32_t interval, std::int64_t now);

// Walks devices in order; writes back only each polled device's lastRun.
void runPollCycle(std::vector<NodeEntry>& devices, const PollCycleDeps& deps);

// The cycle over the process configuration with the real clock, HTTP, spool and database.
void runPollCycle(HandOff& handOff);

}  // namespace ixan
