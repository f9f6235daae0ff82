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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/activity_log.h"
#include "common/config.h"
#include "events/event_database.h"
#include "events/export_line_source.h"
#include "events/spool/spool.h"
#include "events/spool_settings.h"

namespace ixan {

// The device as its spool entries name it: "<host>:<port><uri>".
std::string spoolDeviceKey(const NodeEntry& device);

// What the hand-off needs from outside.
struct HandOffDeps {
    std::function<SpoolSettings()> settings;
    // One store run of an export. quiet: a failed connect is not logged (an export
    // from the spool whose failure was reported before).
    std::function<StoreOutcome(ExportLineSource& lines, bool quiet)> store;
    // Optional: after a cycle (the connection of the store runs may go).
    std::function<void()> endCycle;
    // Optional: makes the store runs so far durable; false when that failed. Without it
    // every commit counts as durable.
    std::function<bool()> sync;
    // Optional: the store runs between beginGroup and endGroup are committed together by
    // endGroup (true when that worked).
    std::function<void()> beginGroup;
    std::function<bool()> endGroup;
};

// What handing one body over came to.
struct Delivery {
    // Ok: in the database; otherwise it waits in the spool or in memory, and the error
    // says why.
    Status status;
    std::size_t inserted = 0;  // new rows
};

// The real ones: the settings store and an EventStore with config's [Global] settings as
// they are at each store run (a reload changes them), failed connects logged to log,
// standard output (its progress lines left out when it goes to /dev/null) and the
// 15-second time-outs; the connection is kept for the store runs of one cycle.
// config and log must outlive the deps.
HandOffDeps standardHandOffDeps(const Config& config, const ActivityLog& log);

class HandOff {
  public:
    // Logs to `log`, which must outlive the hand-off.
    HandOff(HandOffDeps deps, const ActivityLog& log);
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
    Delivery deliver(const NodeEntry& device, const std::string& body);

    // A writer for a body that goes to the spool while it arrives; null (the trouble
    // logged) when the spool cannot take it.
    std::unique_ptr<SpoolWriter> openSpoolWriter(const NodeEntry& device);
    // A body that arrived into the spool, committed: stored from there.
    Delivery deliverSpooled(const NodeEntry& device, const SpoolEntry& entry);

    // After a cycle: the store's connection is closed (the embedded database's log
    // emptied), so nothing is held open while nothing is stored.
    void endCycle();

    // Rounds: bodies of many exports committed to the spool unsynced, then syncRound()
    // once, then deliverSpooled() for each, then settle() once: the database is synced,
    // and only then the spool files of the stored exports go (without a sync of their
    // own; one that comes back after a power cut is stored again as repeats). Outside a
    // round every stored export is synced and removed at once.
    void beginRound();
    // Syncs the spool's file system; false (the trouble logged) when that failed.
    bool syncRound();
    void settle();

    // Bytes in the spool (as last seen) and held in memory.
    std::uint64_t waitingBytes() const;
    // Exports in the spool (as last seen) and held in memory, not stored yet.
    std::size_t waitingExports() const;

    // The log the hand-off writes to; the poll's other parts write there too.
    const ActivityLog& log() const { return log_; }

  private:
    struct Held {
        std::string device;
        std::string body;
        std::size_t events = 0;
    };

    Delivery storeEntry(const SpoolEntry& entry, const std::string& device, bool fresh);
    std::size_t recordsOf(const SpoolEntry& entry);
    bool finishStored(const SpoolEntry* entry, const std::string& device,
                      const StoreOutcome& outcome, bool fromSpool);
    void reportNotStored(const std::string& device, std::size_t events, const std::string& reason);
    void dropContainedOlder(const SpoolEntry& newest, const std::string& device);
    void flushHeld(bool spoolUsable);
    void spoolTrouble(const std::string& error);
    std::optional<std::string> deviceOf(const SpoolEntry& entry);

    HandOffDeps deps_;
    const ActivityLog& log_;
    SpoolSettings settings_;
    std::vector<Held> held_;
    std::vector<SpoolEntry> waiting_;             // the spool as last scanned, plus what came since
    std::map<std::string, std::string> devices_;  // entry name -> device key
    std::set<std::string> reported_;              // entries whose failure is in the log
    std::optional<std::string> blocked_;          // why the database failed in this cycle
    std::string spoolError_;                      // the kind of spool trouble last logged
    bool paused_ = false;
    bool inRound_ = false;
    std::vector<SpoolEntry> storedUnsynced_;  // stored, their spool files still there
    bool firstReplay_ = true;
};

// The number of records in export text.
std::size_t countExportRecords(const std::string& text);

// True when standard output goes to /dev/null (as the service's does): nobody reads it.
bool standardOutputDiscarded();

}  // namespace ixan
