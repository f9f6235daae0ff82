/*
 * Wraps ChildProcess around the binary named by IXAN_SIM_PATH. runSim runs it to its end, while
 * start launches it and reads its output line by line until one listening line per device has
 * given a port. The private constructor makes start the only way to get a SimProcess, and the
 * destructor ends it through terminate.
 */
#include "tests/support/sim_process.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace ixan::test {

ProcessResult runSim(const std::vector<std::string>& args, int timeoutMs) {
    return runProcess(IXAN_SIM_PATH, args, {}, {}, std::chrono::milliseconds(timeoutMs));
}

std::unique_ptr<SimProcess> SimProcess::start(const std::vector<std::string>& args, int devices,
                                              std::string& error, int timeoutMs) {
    std::vector<std::string> argv{IXAN_SIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::unique_ptr<SimProcess> process;
    try {
        process.reset(new SimProcess(argv));
    } catch (const std::runtime_error&) {
        error = "cannot start " IXAN_SIM_PATH;
        return nullptr;
    }
    // One deadline covers all lines, so the time left shrinks with each read and is clamped at
    // zero.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string marker = "listening on ";
    std::string text;
    while (static_cast<int>(process->ports_.size()) < devices) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const std::optional<std::string> line =
            process->process_.readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line) {
            error = "no listening line in time or ixan-sim ended early; output so far: " + text;
            return nullptr;
        }
        // Every line is kept, only so it can be reported in the error text.
        text += *line + "\n";
        if (line->rfind(marker, 0) == 0) {
            // The port is the number after the line's last colon; atoi gives 0 when no number
            // follows.
            process->ports_.push_back(std::atoi(line->substr(line->rfind(':') + 1).c_str()));
        }
    }
    return process;
}

SimProcess::~SimProcess() {
    terminate(10000);
}

int SimProcess::terminate(int timeoutMs) {
    return process_.terminate(std::chrono::milliseconds(timeoutMs));
}

long SimProcess::rssKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // atol skips the spaces after the label and stops at the unit. -1 comes back when the
            // file cannot be opened, for example because the process is gone, or when it has no
            // such line.
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

}  // namespace ixan::test
