#include "polling/poll_cycle.h"

#include <ctime>
#include <iostream>

#include "common/activity_log.h"
#include "polling/export_request.h"
#include "polling/hand_off.h"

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
        logActivity("processing node: " + device.host);
        const std::string body = deps.fetch(device);
        if (!body.empty()) {
            deps.deliver(device, body);
        } else {
            logActivity("no data received from host");
        }
        entry.lastRun = deps.now();
        *deps.out << "last run: " << device.lastRun << std::endl;
    }
}

void runPollCycle(HandOff& handOff) {
    PollCycleDeps deps;
    deps.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    deps.fetch = [](const NodeEntry& d) {
        return fetchExportBody(d.host, d.port, d.uri, d.user, d.pass);
    };
    deps.deliver = [&handOff](const NodeEntry& d, const std::string& body) {
        handOff.deliver(d, body);
    };
    deps.startCycle = [&handOff] { handOff.replay(); };
    deps.mayPoll = [&handOff] { return handOff.mayPoll(); };
    deps.out = &std::cout;
    runPollCycle(processConfig().nodes, deps);
}

}  // namespace ixan
