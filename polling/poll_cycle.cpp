/*
 * Runs one poll pass over the devices, one after another: runPollCycle checks each device with
 * isDue and deps.mayPoll, fetches it, and passes the fetch status and body to endOfPoll. endOfPoll
 * calls the delivery only for a successful, non-empty answer and builds the PollOutcome that goes
 * to deps.report. The devices vector is written to only through each polled entry's lastRun.
 */
#include "polling/poll_cycle.h"

#include <ctime>
#include <iostream>

#include "common/activity_log.h"

namespace ixan {

// Example: with lastRun 1000 and interval 300, now 1300 gives 300 > 300, so the device is not due;
// at now 1301 it is.
bool isDue(std::int64_t lastRun, std::int32_t interval, std::int64_t now) {
    // Overflow is impossible: both stamps are real times in seconds.
    return lastRun == 0 || now - lastRun > static_cast<std::int64_t>(interval);
}

PollOutcome endOfPoll(const ActivityLog& log, const NodeEntry& device, std::int64_t attemptedAt, const Status& fetched,
                      bool withBody, const std::function<Delivery()>& deliver) {
    PollOutcome outcome;
    outcome.host = device.host;
    outcome.port = device.port;
    outcome.interval = device.interval;
    outcome.attemptedAt = attemptedAt;
    // A successful fetch with an empty body takes the else branch: the log line is written but
    // failure stays None.
    if (fetched.ok() && withBody) {
        const Delivery delivered = deliver();
        outcome.eventsStored = delivered.inserted;
        if (!delivered.status.ok()) {
            outcome.failure = PollFailure::Store;
            outcome.error = delivered.status.message();
        }
    } else {
        log.append("no data received from host");
        if (!fetched.ok()) {
            outcome.failure = PollFailure::Fetch;
            outcome.error = fetched.message();
        }
    }
    return outcome;
}

void runPollCycle(std::vector<NodeEntry>& devices, const PollCycleDeps& deps,
                  const ActivityLog& log) {
    if (deps.startCycle) {
        deps.startCycle();
    }
    for (NodeEntry& entry : devices) {
        // Works on a copy, so the fetch, the delivery and the outcome all see the entry as it was
        // when its poll began.
        const NodeEntry device = entry;
        if (!isDue(device.lastRun, device.interval, deps.now())) {
            continue;
        }
        if (deps.mayPoll && !deps.mayPoll()) {
            continue;  // the device keeps its log until the spool can take it
        }
        const std::int64_t attemptedAt = deps.now();
        log.append("processing node: " + device.host);
        const FetchResult fetched = deps.fetch(device);
        const PollOutcome outcome =
            endOfPoll(log, device, attemptedAt, fetched.status, !fetched.body.empty(),
                      [&deps, &device, &fetched] { return deps.deliver(device, fetched.body); });
        // Stamped after delivery rather than at attemptedAt; devices skipped above keep their old
        // lastRun and so stay due.
        entry.lastRun = deps.now();
        *deps.out << "last run: " << device.lastRun << std::endl;
        if (deps.report) {
            deps.report(outcome);
        }
    }
}

}  // namespace ixan
