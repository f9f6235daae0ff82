#include "polling/poll_cycle.h"

#include <ctime>
#include <iostream>

#include "common/activity_log.h"

namespace ixan {

bool isDue(std::int64_t lastRun, std::int32_t interval, std::int64_t now) {
    // Overflow is impossible: both stamps are real times in seconds.
    return lastRun == 0 || now - lastRun > static_cast<std::int64_t>(interval);
}

void runPollCycle(std::vector<NodeEntry>& devices, const PollCycleDeps& deps) {
    if (deps.startCycle) {
        deps.startCycle();
    }
    for (NodeEntry& entry : devices) {
        const NodeEntry device = entry;
        if (!isDue(device.lastRun, device.interval, deps.now())) {
            continue;
        }
        if (deps.mayPoll && !deps.mayPoll()) {
            continue;  // the device keeps its log until the spool can take it
        }
        PollOutcome outcome;
        outcome.host = device.host;
        outcome.port = device.port;
        outcome.interval = device.interval;
        outcome.attemptedAt = deps.now();
        logActivity("processing node: " + device.host);
        const FetchResult fetched = deps.fetch(device);
        if (!fetched.body.empty()) {
            const Delivery delivered = deps.deliver(device, fetched.body);
            outcome.eventsStored = delivered.inserted;
            if (!delivered.stored) {
                outcome.failure = PollFailure::Store;
                outcome.error = delivered.reason;
            }
        } else {
            logActivity("no data received from host");
            if (!fetched.ok) {
                outcome.failure = PollFailure::Fetch;
                outcome.error = fetched.failure;
            }
        }
        entry.lastRun = deps.now();
        *deps.out << "last run: " << device.lastRun << std::endl;
        if (deps.report) {
            deps.report(outcome);
        }
    }
}

void runPollCycle(HandOff& handOff, const std::function<void(const PollOutcome&)>& report) {
    PollCycleDeps deps;
    deps.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    deps.fetch = [](const NodeEntry& d) {
        return fetchDeviceExport(d.host, d.port, d.uri, d.user, d.pass);
    };
    deps.deliver = [&handOff](const NodeEntry& d, const std::string& body) {
        return handOff.deliver(d, body);
    };
    deps.startCycle = [&handOff] { handOff.replay(); };
    deps.mayPoll = [&handOff] { return handOff.mayPoll(); };
    deps.out = &std::cout;
    deps.report = report;
    runPollCycle(processConfig().nodes, deps);
}

}  // namespace ixan
