#pragma once
// The durable hand-off from device to database. A body a device delivered is written to
// the spool before it is stored and removed from there only once it is stored; what is in
// the spool is stored again at the start of every cycle, oldest first. When neither the
// spool nor the database can take a body it is held in memory and polling pauses, as it
// does while the spool is over its size limit: the devices keep their logs meanwhile.
//
// Every export that could not be stored gives one activity log line with the reason and
// what waits; a database that stays down gives no further lines until it is back.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/config.h"
#include "events/event_database.h"
#include "events/spool/spool.h"

namespace ixan {

inline constexpr std::uint64_t kDefaultSpoolLimitMiB = 1024;

struct SpoolSettings {
    std::string folder;
    // The folder whose owner, group and mode a new spool folder gets: the database's.
    std::string databaseFolder;
    std::uint64_t limitBytes = kDefaultSpoolLimitMiB * 1024 * 1024;
};

// From the settings store: "spool_path", the spool folder (default: the folder "spool"
// beside the embedded database, /var/lib/ixan/spool), and "spool_limit_mb", its size
// limit in MiB (default 1024; a value that is no positive number gives the default).
// Read anew at every call.
SpoolSettings spoolSettingsFromStore();

// The device as its spool entries name it: "<host>:<port><uri>".
std::string spoolDeviceKey(const NodeEntry& device);

// What the hand-off needs from outside.
struct HandOffDeps {
    std::function<SpoolSettings()> settings;
    // One store run of export text. quiet: a failed connect is not logged (an export
    // from the spool whose failure was reported before).
    std::function<StoreOutcome(const std::string& text, bool quiet)> store;
};

// The real ones: the settings store and storeExport with the process configuration,
// standard output and the 15-second time-outs.
HandOffDeps standardHandOffDeps();

class HandOff {
  public:
    explicit HandOff(HandOffDeps deps);
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;
    // Logs the exports still held in memory: they are lost with the process.
    ~HandOff();

    // Start of a cycle and of the service: bodies held in memory go to the spool (or
    // straight into the database), then the spooled exports are stored, oldest first.
    // The first that cannot be stored ends the pass: the database is at fault, and the
    // exports delivered in this cycle are spooled without a try.
    void replay();

    // False while the spool is over its limit or bodies are held in memory; the log says
    // when polling pauses and when it goes on.
    bool mayPoll();

    // One device's body, as the device sent it: spooled, then stored.
    void deliver(const NodeEntry& device, const std::string& body);

    // Bytes in the spool (as last seen) and held in memory.
    std::uint64_t waitingBytes() const;

  private:
    struct Held {
        std::string device;
        std::string body;
        std::size_t events = 0;
    };

    bool storeEntry(const SpoolEntry& entry, const std::string& device, const std::string& text,
                    bool fresh);
    bool finishStored(const SpoolEntry* entry, const std::string& device,
                      const StoreOutcome& outcome, bool fromSpool);
    void reportNotStored(const std::string& device, std::size_t events, const std::string& reason);
    void dropContainedOlder(const SpoolEntry& newest, const std::string& device,
                            const std::string& text);
    void flushHeld(bool spoolUsable);
    void spoolTrouble(const std::string& error);
    std::optional<std::string> deviceOf(const SpoolEntry& entry);

    HandOffDeps deps_;
    SpoolSettings settings_;
    std::vector<Held> held_;
    std::vector<SpoolEntry> waiting_;             // the spool as last scanned, plus what came since
    std::map<std::string, std::string> devices_;  // entry name -> device key
    std::set<std::string> reported_;              // entries whose failure is in the log
    std::optional<std::string> blocked_;          // why the database failed in this cycle
    std::string spoolError_;                      // the kind of spool trouble last logged
    bool paused_ = false;
    bool firstReplay_ = true;
};

// The number of records in export text.
std::size_t countExportRecords(const std::string& text);

}  // namespace ixan
