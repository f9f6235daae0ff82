#pragma once
// The poll cycle over many devices at once: due devices are asked side by side, up to
// `parallel` exchanges at a time, through one libcurl multi handle driven from the
// calling thread. A device whose exchange still runs is not started again, and no device
// waits for another's exchange; each answer goes to the hand-off as soon as it is
// complete, one store run at a time, in the order the answers complete. Each device's
// lines (activity log, "last run: ") keep their order; those of different devices may
// interleave. With parallel 1 a cycle is the classic one: one device after another, each
// polled and stored before the next is asked.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "common/config.h"
#include "polling/exchange_pool.h"
#include "polling/hand_off.h"
#include "polling/poll_cycle.h"

namespace ixan {

struct PollerOptions {
    // Exchanges at once; 0 takes the [Global] parallel (default 256).
    std::size_t parallel = 0;
    // A descriptor that becomes readable on stop (the stop event); -1: none.
    int stopFd = -1;
    std::ostream* out = nullptr;  // "last run: " lines; null: standard output
    // Told of every polled device once its poll is over; may be empty.
    std::function<void(const PollOutcome&)> report;
    // Called at least once a second while work goes on, and after every device.
    std::function<void()> beat;
    // Connect time-out, stall rule and body limit; the deadline comes from the device
    // or [Global] (default kDefaultDeadlineSeconds).
    FetchLimits limits;
};

class Poller {
  public:
    // handOff and settings must outlive the poller. The [Global] parallel and deadline are
    // read from settings as they are at each use (a reload changes them); the lines go to
    // the hand-off's activity log.
    Poller(HandOff& handOff, const GlobalSettings& settings, PollerOptions options);
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;
    // Abandons what still runs (see abandon()).
    ~Poller();

    // One cycle over `devices`: the store connection of the last cycle is closed, what
    // waits in the spool is stored, then every device that is due and not being polled
    // is queued in list order and started as far as `parallel` allows. With untilDone
    // (parallel 1, the "debug" command) it returns once every queued device has been
    // polled, or on stop.
    void cycle(std::vector<NodeEntry>& devices, bool untilDone);

    // Moves the exchanges on and starts queued devices for `duration`, or until the stop
    // descriptor is readable; true then, after the exchanges in flight had one more second
    // to complete (what completes is stored, the rest is abandoned).
    bool drive(std::vector<NodeEntry>& devices, std::chrono::milliseconds duration);

    // Exchanges running plus devices waiting for their turn.
    std::size_t pending() const;

    // The stop descriptor, when it exists only after the poller (PollerOptions::stopFd).
    void setStopDescriptor(int fd);
    // The progress callback (PollerOptions::beat), when it needs the poller itself.
    void setBeat(std::function<void()> beat);

    // Ends every exchange that still runs: each such device gets "exchange with
    // HOST:PORT abandoned: the collector stops" in the activity log and keeps its
    // lastRun (what it sent so far is thrown away; a complete answer is in the spool).
    // Queued devices are dropped.
    void abandon();

  private:
    struct Key {
        std::string host;
        std::int32_t port = 80;
        std::string uri;
        int occurrence = 0;  // the n-th entry with these three in the list
        auto operator<=>(const Key&) const = default;
    };
    struct Flight;
    struct Completed;

    static Key keyAt(const std::vector<NodeEntry>& devices, std::size_t index);
    static NodeEntry* find(std::vector<NodeEntry>& devices, const Key& key);
    std::size_t parallel() const;
    FetchLimits limitsFor(const NodeEntry& device) const;
    void startQueued(std::vector<NodeEntry>& devices);
    void start(std::vector<NodeEntry>& devices, const Key& key, NodeEntry& device);
    void finish(std::vector<NodeEntry>& devices, std::uint64_t id, const Status& end);
    ExchangePool::Clock::duration afterRound(std::vector<NodeEntry>& devices);
    void flushRound(std::vector<NodeEntry>* devices);
    bool driveUntil(std::vector<NodeEntry>& devices, ExchangePool::Clock::time_point until,
                    bool untilDone);

    HandOff& handOff_;
    const GlobalSettings& settings_;
    const ActivityLog& log_;
    PollerOptions options_;
    ExchangePool pool_;
    std::map<std::uint64_t, std::unique_ptr<Flight>> flights_;
    std::deque<Key> queue_;
    // Exchanges that have ended and wait to be handed over together (one sync of the
    // spool and one of the database for all of them).
    std::vector<Completed> completed_;
    ExchangePool::Clock::time_point firstCompleted_;
    std::uint64_t nextId_ = 1;
    bool starting_ = false;
};

// The poll cycle as the "debug" command runs it: every device once, all exchanges to
// their end, with config, the real clock, HTTP, spool and database; each polled device's
// lastRun is written back to config.
void runPollCycle(HandOff& handOff, Config& config,
                  const std::function<void(const PollOutcome&)>& report = {});

}  // namespace ixan
