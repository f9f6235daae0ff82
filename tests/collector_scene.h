#pragma once
// One fault test's world: the collector, its two devices, its settings and its database
// (the embedded one or a PostgreSQL table), with the mounts it made for itself.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/tests/pg_test_table.h"
#include "tests/collector_harness.h"

namespace ixan::test {

class CollectorScene {
  public:
    CollectorScene();
    CollectorScene(const CollectorScene&) = delete;
    CollectorScene& operator=(const CollectorScene&) = delete;
    // Ends the collector and undoes the mounts.
    ~CollectorScene();

    CollectorFiles& files() { return files_; }
    const CollectorFiles& files() const { return files_; }
    SimDevice& incremental() { return incremental_; }
    SimDevice& ring() { return ring_; }
    Collector& collector() { return *collector_; }

    // A mount namespace of this test's own, so that its mounts are seen by its collector
    // only; false when the system does not allow it (not root, no unshare).
    static bool privateMounts();
    bool mountTmpfs(const std::string& at, const std::string& size);
    bool bindToItself(const std::string& at);
    static bool remount(const std::string& at, bool readOnly);

    void setRegistryExtra(const std::string& extra) { registryExtra_ = extra; }
    // The events go to this table of the server instead of the embedded database.
    void usePostgres(const PgTestServer& server, const std::string& table);

    // Starts the devices, writes settings store and configuration (both devices polled in
    // every cycle) and makes the database; the collector will run as runAs ("" or
    // "nobody"). Fatal failures on trouble.
    void prepare(const std::string& runAs, bool makeDatabase = true);
    void start();

    // Device polls so far, as the activity log shows them.
    std::size_t polls() const;
    // The table's rows, as SimDevice::handedOut() gives them.
    std::vector<std::string> stored();

    // Stops the collector and checks the promise: every event handed out is in the table
    // exactly once, nothing waits in the spool, the database file is sound.
    void checkEverythingStoredOnce();

  private:
    TempDir dir_;
    CollectorFiles files_;
    SimDevice incremental_;
    SimDevice ring_;
    std::unique_ptr<Collector> collector_;
    std::vector<std::string> mounts_;
    std::string registryExtra_;
    std::optional<PgTestServer> pgServer_;
    std::string pgTable_;
};

}  // namespace ixan::test
