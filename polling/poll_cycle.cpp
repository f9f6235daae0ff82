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
    for (NodeEntry& entry : devices) {
        const NodeEntry device = entry;
        if (!isDue(device.lastRun, device.interval, deps.now())) {
            continue;
        }
        PollOutcome outcome;
        outcome.host = device.host;
        outcome.port = device.port;
        outcome.interval = device.interval;
        outcome.attemptedAt = deps.now();
        logActivity("processing node: " + device.host);
        const FetchResult fetched = deps.fetch(device);
        if (!fetched.text.empty()) {
            const StoreOutcome stored = deps.store(fetched.text);
            outcome.eventsStored = stored.accepted;
            if (!stored.stored) {
                outcome.failure = PollFailure::Store;
                outcome.error = stored.error;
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

void runPollCycle(const std::function<void(const PollOutcome&)>& report) {
    PollCycleDeps deps;
    deps.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    deps.fetch = [](const NodeEntry& d) {
        return fetchDeviceExport(d.host, d.port, d.uri, d.user, d.pass);
    };
    deps.store = [](const std::string& text) { return storeExport(text); };
    deps.out = &std::cout;
    deps.report = report;
    runPollCycle(processConfig().nodes, deps);
}

}  // namespace ixan
