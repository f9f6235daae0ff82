// Paths that name something other than a regular file: a FIFO without a writer (or
// reader), an endless device, a folder. Each call must come back at once with the outcome
// of a missing file, never hang or run out of memory.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/activity_log.h"
#include "common/config.h"
#include "common/registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;

// Runs body in a child process, so that a hang ends in a failed test instead of a stuck
// test run. The child's exit code is 0 when every expectation held.
void expectFinishesWithin(std::chrono::milliseconds limit, const std::string& what,
                          const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::_exit(body() ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << what << ": still running after " << limit.count() << " ms";
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << what << ": wrong outcome (wait status " << status << ")";
}

struct SpecialPath {
    const char* name;
    std::string path;
};

std::vector<SpecialPath> specialPaths(const test::TempDir& dir) {
    const std::string fifo = dir.file("fifo");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    return {
        {"FIFO without a writer", fifo},
        {"endless device", "/dev/zero"},
        {"folder", dir.path()},
    };
}

TEST(SpecialFiles, ConfigurationPathIsReportedLikeAMissingFile) {
    test::TempDir dir;
    for (const SpecialPath& c : specialPaths(dir)) {
        expectFinishesWithin(5000ms, std::string("config at ") + c.name, [&] {
            Config cfg;
            testing::internal::CaptureStdout();
            const bool loaded = loadConfig(cfg, c.path, ConfigReader::Pollwerk);
            const std::string shown = testing::internal::GetCapturedStdout();
            const std::string want = " [error] unable to find config (" + c.path + ")\n";
            if (loaded || shown != want || !cfg.nodes.empty()) {
                std::fprintf(stderr, "%s: loaded=%d\n  expected output: %s  actual output: %s",
                             c.name, loaded, want.c_str(), shown.c_str());
                return false;
            }
            return true;
        });
    }
}

TEST(SpecialFiles, SettingsStorePathGivesEmptyValues) {
    test::TempDir dir;
    for (const SpecialPath& c : specialPaths(dir)) {
        expectFinishesWithin(5000ms, std::string("settings store at ") + c.name, [&] {
            test::ScopedEnv env("IXAN_REGISTRY", c.path);
            const std::string value = readRegistryValue("path");
            if (!value.empty()) {
                std::fprintf(stderr, "%s: expected the empty text, got %zu bytes\n", c.name,
                             value.size());
                return false;
            }
            return true;
        });
    }
}

TEST(SpecialFiles, LogPathOnAFifoWithoutReaderLosesTheLineWithoutWaiting) {
    test::TempDir dir;
    const std::string fifo = dir.file("log-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectFinishesWithin(5000ms, "log on a FIFO", [&] {
        appendLogLine(fifo, "lost");
        return true;
    });
}

}  // namespace
}  // namespace ixan
