#include "service/collector_service.h"

#include <fcntl.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/config.h"
#include "common/config_reload.h"
#include "common/registry.h"
#include "common/unique_fd.h"
#include "polling/poll_cycle.h"
#include "service/health_reporter.h"
#include "service/loop_watchdog.h"
#include "service/service_runtime.h"

namespace ixan {

std::string deviceStatusFolder() {
    const char* runtime = std::getenv("RUNTIME_DIRECTORY");
    if (runtime == nullptr || *runtime == '\0') {
        return {};
    }
    // Several runtime folders come separated by ":"; the first is the service's own.
    const std::string first(runtime, std::strcspn(runtime, ":"));
    return first + "/devices";
}

void writeJournalLine(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

void reportUnwritableLog(const std::string& logPath) {
    if (logPath.empty()) {
        writeJournalLine("<3>no activity log is configured ([Global] log is empty)");
        return;
    }
    UniqueFd fd(::open(logPath.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0660));
    if (!fd) {
        writeJournalLine("<3>activity log " + logPath +
                         " cannot be written: " + std::strerror(errno) + "; its lines are lost");
    }
}

void runCollectorService(const std::vector<std::string>& args, ServiceHost& host,
                         HandOff& handOff) {
    reportUnwritableLog(processConfig().global.log);

    HealthSinks sinks;
    sinks.status = [](const std::string& text) { sd_notify(0, ("STATUS=" + text).c_str()); };
    sinks.journal = writeJournalLine;
    sinks.statusFolder = deviceStatusFolder();
    sinks.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    sinks.spoolWaiting = [&handOff] { return handOff.waitingExports(); };
    HealthReporter health(processConfig().nodes, std::move(sinks));

    std::unique_ptr<LoopWatchdog> watchdog;
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        watchdog = std::make_unique<LoopWatchdog>(std::chrono::microseconds(usec),
                                                  [] { sd_notify(0, "WATCHDOG=1"); });
    }

    ServiceRuntime runtime;
    runtime.host = &host;
    runtime.atStart = [&handOff, &watchdog] {
        if (watchdog) {
            watchdog->busy();
        }
        handOff.replay();
        if (watchdog) {
            watchdog->idle();
        }
    };
    runtime.reloadConfiguration = [&health] {
        if (reloadConfig(processConfig(), readRegistryValue("path"))) {
            health.setDevices(processConfig().nodes);
        }
    };
    runtime.runPollCycle = [&health, &watchdog, &handOff] {
        if (watchdog) {
            watchdog->busy();
        }
        runPollCycle(handOff, [&health, &watchdog](const PollOutcome& outcome) {
            health.record(outcome);
            if (watchdog) {
                watchdog->busy();
            }
        });
        health.finishCycle();
        if (watchdog) {
            watchdog->idle();
        }
    };
    serviceMain(args, runtime);
}

}  // namespace ixan
