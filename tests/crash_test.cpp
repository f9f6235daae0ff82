// The collector killed (kill -9, power loss, OOM) at several moments of a large store, the
// database server stopped in the middle of a store run, and hang-ups during a store: after
// a restart and more cycles every event the devices handed out is stored exactly once.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "events/spool/spool.h"
#include "tests/collector_scene.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The spool entry of the incremental device's next export (one not seen before).
std::optional<SpoolEntry> nextExportOf(const test::CollectorScene& scene, int port,
                                       std::set<std::string>& seen,
                                       std::chrono::milliseconds timeout) {
    const std::string device = "127.0.0.1:" + std::to_string(port) + "/cgi/lgexport.cgi";
    const auto deadline = Clock::now() + timeout;
    const std::string folder = scene.files().spool;
    while (Clock::now() < deadline) {
        std::vector<SpoolEntry> entries;
        if (scanSpool(folder, entries).ok()) {
            for (const SpoolEntry& entry : entries) {
                std::string key;
                if (!seen.contains(entry.name) && readSpoolDevice(entry, key).ok() &&
                    key == device) {
                    seen.insert(entry.name);
                    return entry;
                }
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// Each poll of the incremental device hands out thousands of new events, so every cycle
// holds a large store run to break into.
class Crash : public testing::Test {
  protected:
    void SetUp() override {
        scene_.incremental().events = 1000;
        scene_.incremental().perRequest = 30000;
    }
    test::CollectorScene scene_;
};

TEST_F(Crash, KillNineAtSeveralMomentsOfALargeStoreLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(scene_.prepare(""));
    ASSERT_NO_FATAL_FAILURE(scene_.start());
    const int port = scene_.incremental().port;
    std::set<std::string> seen;

    // How long one store run of such an export takes here: the shorter of two, as the
    // first may include opening the database.
    const auto timeStoreRun = [&]() -> Clock::duration {
        const auto entry = nextExportOf(scene_, port, seen, 60s);
        if (!entry) {
            return Clock::duration::zero();
        }
        const auto began = Clock::now();
        if (!test::waitUntil([&] { return !fs::exists(entry->path); }, 120s)) {
            return Clock::duration::zero();
        }
        return Clock::now() - began;
    };
    auto storeTakes = std::min(timeStoreRun(), timeStoreRun());
    ASSERT_GT(storeTakes, Clock::duration::zero()) << "no store run ended";

    int killedInStore = 0;
    for (const double moment : {0.0, 0.2, 0.5, 0.8, 0.95}) {
        // A busy machine makes runs vary: a moment that came too late is tried again on
        // the next export with a shorter estimate of the run.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const auto entry = nextExportOf(scene_, port, seen, 60s);
            ASSERT_TRUE(entry) << "no export at moment " << moment;
            std::this_thread::sleep_for(
                std::chrono::duration_cast<std::chrono::microseconds>(storeTakes * moment));
            // Only inside the store run: the next fetch hands events out that a kill would
            // lose before they are spooled, and that is not the case here.
            if (!fs::exists(entry->path)) {
                std::cout << "moment " << moment << ": the store run was over already\n";
                storeTakes = storeTakes * 3 / 5;
                continue;
            }
            scene_.collector().kill9();
            ++killedInStore;
            EXPECT_TRUE(fs::exists(entry->path))
                << "an export killed before it was stored stays in the spool";
            std::cout << "killed at " << moment << " of a store run\n";
            ASSERT_NO_FATAL_FAILURE(scene_.start());
            break;
        }
    }
    EXPECT_GE(killedInStore, 3);
    // restarted: the spool is stored at start, more cycles pass
    const std::size_t polls = scene_.polls();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return scene_.polls() >= polls + 4 && test::spoolEntries(scene_.files().spool) == 0;
        },
        120s));
    EXPECT_GE(test::logCount(scene_.files().log, " stored from the spool ("), 1u);
    scene_.checkEverythingStoredOnce();
}

TEST_F(Crash, HangUpsDuringAStoreEndNothing) {
    ASSERT_NO_FATAL_FAILURE(scene_.prepare(""));
    ASSERT_NO_FATAL_FAILURE(scene_.start());
    std::set<std::string> seen;
    for (int run = 0; run < 3; ++run) {
        const auto entry = nextExportOf(scene_, scene_.incremental().port, seen, 60s);
        ASSERT_TRUE(entry);
        while (fs::exists(entry->path)) {
            scene_.collector().signal(SIGHUP);
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(scene_.collector().running()) << "a hang-up ended the collector";
    }
    EXPECT_GE(test::logCount(scene_.files().log, "configuration reloaded from "), 1u);
    EXPECT_EQ(test::logCount(scene_.files().log, "[error]"), 0u)
        << test::readFile(scene_.files().log);
    scene_.checkEverythingStoredOnce();
}

// The server goes away in the middle of a store run (the rows sent so far are lost with
// its transaction) and comes back some cycles later.
TEST_F(Crash, PostgreSqlStoppedMidRunAndRestartedLosesNothing) {
    std::string error;
    std::unique_ptr<test::PrivatePostgres> pg = test::PrivatePostgres::start(error);
    if (!pg) {
        if (std::getenv("IXAN_TEST_SERVICES") != nullptr) {
            FAIL() << error;
        }
        GTEST_SKIP() << "no PostgreSQL server of its own here: " << error;
    }
    test::ScopedEnv odbcSys("ODBCSYSINI", pg->odbcSysIni());
    test::ScopedEnv odbcIni("ODBCINI", pg->odbcIni());
    scene_.incremental().perRequest = 40000;
    scene_.usePostgres({pg->dsn(), pg->user(), pg->password()}, "Z_servicelog");
    ASSERT_NO_FATAL_FAILURE(scene_.prepare(""));
    ASSERT_NO_FATAL_FAILURE(scene_.start());

    // Batched stores are quick: stop the server a moment after an export was spooled,
    // while its store run is going, and try the next export if that one was over already.
    std::set<std::string> seen;
    const int port = scene_.incremental().port;
    std::optional<SpoolEntry> entry;
    for (int attempt = 0; attempt < 8 && !entry; ++attempt) {
        const auto next = nextExportOf(scene_, port, seen, 120s);
        ASSERT_TRUE(next);
        std::this_thread::sleep_for(20ms);
        if (fs::exists(next->path)) {
            entry = next;
        }
    }
    ASSERT_TRUE(entry) << "no store run lasted long enough to stop the server in it";
    ASSERT_EQ(pg->stopServer(), "");
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::logCount(scene_.files().log, "[error] events not stored: ") > 0; }, 60s))
        << test::readFile(scene_.files().log);
    const std::size_t polls = scene_.polls();
    EXPECT_TRUE(test::waitUntil([&] { return scene_.polls() >= polls + 4; }, 60s));
    EXPECT_TRUE(fs::exists(entry->path)) << "the broken export waits in the spool";

    ASSERT_EQ(pg->startServer(), "");
    const std::size_t healed = scene_.polls();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return scene_.polls() >= healed + 4 && test::spoolEntries(scene_.files().spool) == 0;
        },
        180s))
        << test::readFile(scene_.files().log);
    scene_.checkEverythingStoredOnce();
}

}  // namespace
}  // namespace ixan
