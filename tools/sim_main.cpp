// ixan-sim: simulated IXAN devices for demos, tests and benchmarks.

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/fd_io.h"
#include "common/version.h"
#include "tools/sim_event.h"
#include "tools/sim_export_body.h"
#include "tools/sim_options.h"
#include "tools/sim_recorder.h"
#include "tools/sim_render.h"
#include "tools/sim_server.h"

namespace {

using namespace ixan::sim;
using ixan::writeAll;

// Prints to standard output what the first export of the device at --device-index would return,
// without opening any socket. main calls it for --print-export or --print-events, and the parser
// lets only one of the two be set.
int printFirstExport(const SimOptions& options) {
    const EventRange range = firstExportRange(options);
    // With --print-events, the events of the same range are rendered as a table instead of the
    // body. They are built from the same per-device seed the served device would use.
    if (options.printEvents) {
        const std::vector<SimEvent> events =
            generateEvents(deviceSeed(options, options.deviceIndex), options.deviceIndex,
                           range.first, range.count);
        return writeAll(STDOUT_FILENO, renderEventTable(events)) ? 0 : 1;
    }
    const ExportBody body = composeExportBody(options, options.deviceIndex, range);
    // Memory here stays at one 64 KiB buffer, however large the body is.
    std::vector<char> chunk(64 * 1024);
    for (std::uint64_t offset = 0; offset < body.size();) {
        // copy returns how many bytes it placed, and offset advances by that count until it
        // reaches size().
        const std::size_t n = body.copy(offset, chunk.size(), chunk.data());
        if (!writeAll(STDOUT_FILENO, std::string_view(chunk.data(), n))) {
            return 1;
        }
        offset += n;
    }
    return 0;
}

// A host containing a colon is an IPv6 literal and is bracketed, so the printed "host:port" stays
// readable: ::1 prints as [::1].
std::string shownHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

int serve(const SimOptions& options) {
    // Signals are taken by sigwait below; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // A thousand devices need more than the 1024 descriptors a shell gives by default.
    rlimit files{};
    // The soft limit is raised to the hard limit only when it is lower. A failure of either call
    // is ignored, and serving goes ahead with the limit as it was.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // A single recorder is shared by every device, and it stays null without --record, so devices
    // record nothing.
    std::unique_ptr<RequestRecorder> recorder;
    if (!options.recordFile.empty()) {
        RequestRecorder::Opened opened = RequestRecorder::open(options.recordFile);
        if (!opened.status.ok()) {
            std::fprintf(stderr, "ixan-sim: %s\n", opened.status.message().c_str());
            return 1;
        }
        recorder = std::move(opened.recorder);
    }

    // Every device is bound before any is started, so a bind failure exits with 1 before anything
    // serves. The devices already built are destroyed on return, and their destructor stops them.
    std::vector<std::unique_ptr<SimDevice>> devices;
    for (std::size_t i = 0; i < options.listen.size(); ++i) {
        auto device = std::make_unique<SimDevice>(options, static_cast<int>(i), recorder.get());
        if (const ixan::Status bound = device->bind(options.listen[i]); !bound.ok()) {
            std::fprintf(stderr, "ixan-sim: %s\n", bound.message().c_str());
            return 1;
        }
        devices.push_back(std::move(device));
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices[i]->start();
        // port() reports the bound port, so an address with PORT 0 prints the port the system
        // picked.
        std::printf("listening on %s:%d\n", shownHost(options.listen[i].host).c_str(),
                    devices[i]->port());
    }
    // Piped stdout is fully buffered, so the flush lets a parent process see the listening lines
    // at once.
    std::fflush(stdout);

    int signal = 0;
    // sigwait returns nonzero only on error. The loop retries until SIGTERM or SIGINT is actually
    // taken.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    // Each stop wakes that device's waiting handlers and joins its accept thread before serve
    // returns 0.
    for (auto& device : devices) {
        device->stop();
    }
    return 0;
}

}  // namespace

// Exit codes are 2 for a command-line error, 0 for help or version, and otherwise the result of
// the chosen mode.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedOptions parsed = parseSimOptions(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "ixan-sim: %s\n%s", parsed.error.c_str(), simUsage().c_str());
        return 2;
    }
    const SimOptions& options = parsed.options;
    if (options.help) {
        std::fputs(simUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("ixan-sim %s\n", ixan::kVersion);
        return 0;
    }
    if (options.printExport || options.printEvents) {
        return printFirstExport(options);
    }
    return serve(options);
}
