/*
 * Connects the poller, the health reporter and an optional watchdog to the callbacks of
 * ServiceRuntime, then hands control to serviceMain. The lambdas capture locals of
 * runCollectorService by reference, so they must not outlive the serviceMain call. The poller
 * reports each outcome to health. The beat, shared by the poller and the poll cycle, marks the
 * watchdog busy while exchanges are pending and idle otherwise.
 */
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
#include "polling/poller.h"
#include "service/health_reporter.h"
#include "service/loop_watchdog.h"
#include "service/service_runtime.h"

namespace ixan {

std::string deviceStatusFolder() {
    const char* runtime = std::getenv("RUNTIME_DIRECTORY");
    // An unset or empty RUNTIME_DIRECTORY gives an empty folder. A value such as "/run/a:/run/b"
    // gives "/run/a/devices".
    if (runtime == nullptr || *runtime == '\0') {
        return {};
    }
    // Several runtime folders come separated by ":"; the first is the service's own.
    const std::string first(runtime, std::strcspn(runtime, ":"));
    return first + "/devices";
}

void writeJournalLine(const std::string& line) {
    // The newline is appended first so the line goes out in a single write call; a short or failed
    // write is ignored.
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

void reportUnwritableLog(const std::string& logPath) {
    if (logPath.empty()) {
        // The <3> prefix is the sd-daemon error priority, which the journal reads from standard
        // error.
        writeJournalLine("<3>no activity log is configured ([Global] log is empty)");
        return;
    }
    // The open is only a test of writability. O_NONBLOCK keeps it from blocking when the path is a
    // FIFO with no reader.
    UniqueFd fd(::open(logPath.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0660));
    if (!fd) {
        writeJournalLine("<3>activity log " + logPath +
                         " cannot be written: " + std::strerror(errno) + "; its lines are lost");
    }
}

void runCollectorService(const std::vector<std::string>& args, ServiceHost& host, HandOff& handOff,
                         Config& cfg, ActivityLog& log) {
    // Runs before anything else, so the warning appears at start.
    reportUnwritableLog(cfg.global.log);

    HealthSinks sinks;
    sinks.status = [](const std::string& text) { sd_notify(0, ("STATUS=" + text).c_str()); };
    sinks.journal = writeJournalLine;
    sinks.statusFolder = deviceStatusFolder();
    sinks.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    sinks.spoolWaiting = [&handOff] { return handOff.waitingExports(); };
    HealthReporter health(cfg.nodes, std::move(sinks));

    std::unique_ptr<LoopWatchdog> watchdog;
    std::uint64_t usec = 0;
    // sd_watchdog_enabled returns a positive value and sets usec only when systemd asked for a
    // watchdog. Otherwise watchdog stays null and every watchdog call below is skipped.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        watchdog = std::make_unique<LoopWatchdog>(std::chrono::microseconds(usec),
                                                  [] { sd_notify(0, "WATCHDOG=1"); });
    }

    ServiceRuntime runtime;
    runtime.host = &host;
    runtime.log = &log;
    runtime.atStart = [&handOff, &watchdog] {
        // The watchdog is marked busy for the spool replay and idle after it.
        if (watchdog) {
            watchdog->busy();
        }
        handOff.replay();
        if (watchdog) {
            watchdog->idle();
        }
    };
    runtime.reloadConfiguration = [&health, &cfg, &log] {
        if (reloadConfig(cfg, readRegistryValue("path"), log)) {
            health.setDevices(cfg.nodes);
        }
    };
    PollerOptions options;
    options.report = [&health](const PollOutcome& outcome) { health.record(outcome); };
    Poller poller(handOff, cfg.global, options);
    // The loop moves while exchanges or stores go on; with nothing in flight it idles.
    const auto beat = [&watchdog, &poller] {
        // Called by the poller and at the end of each cycle, it keeps the watchdog state matched
        // to whether exchanges are still pending.
        if (watchdog) {
            if (poller.pending() > 0) {
                watchdog->busy();
            } else {
                watchdog->idle();
            }
        }
    };
    poller.setBeat(beat);
    runtime.stopDescriptor = [&poller](int fd) { poller.setStopDescriptor(fd); };
    runtime.runPollCycle = [&health, &watchdog, &poller, &beat, &cfg] {
        if (watchdog) {
            watchdog->busy();
        }
        // One exchange at a time is the classic cycle: every device polled before it ends.
        const bool classic = cfg.global.parallel == 1;
        poller.cycle(cfg.nodes, classic);
        health.finishCycle();
        beat();
    };
    runtime.between = [&poller, &health, &cfg](std::chrono::milliseconds time) {
        // pending is read before drive, so a pass that began with work in flight closes a health
        // cycle even when drive finishes that work.
        const bool busy = poller.pending() > 0;
        const bool stopped = poller.drive(cfg.nodes, time);
        if (busy) {
            health.finishCycle();
        }
        return stopped;
    };
    // On stop, the poller abandons whatever it still has in flight.
    runtime.atStop = [&poller] { poller.abandon(); };
    serviceMain(args, runtime);
}

}  // namespace ixan
