#include "polling/poller.h"

#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <utility>

#include "common/activity_log.h"
#include "polling/spool_sink.h"

namespace ixan {

namespace {

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

// A round of hand-overs ends after this many exports, or when its first has waited this
// long, or when no exchange runs any more.
constexpr std::size_t kRoundExports = 64;
constexpr auto kRoundWait = std::chrono::milliseconds(200);
// How long a stop lets the exchanges in flight run on before it breaks them off.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);

struct Poller::Flight {
    Key key;
    NodeEntry device;  // as it was when its poll began
    std::int64_t attemptedAt = 0;
    std::unique_ptr<SpoolSink> sink;
};

struct Poller::Completed {
    std::unique_ptr<Flight> flight;
    Status end;
};

Poller::Poller(HandOff& handOff, const GlobalSettings& settings, PollerOptions options)
    : handOff_(handOff),
      settings_(settings),
      log_(handOff.log()),
      options_(std::move(options)),
      pool_(log_) {
    // Every exchange holds a socket and a spool file; the soft limit of 1024 descriptors
    // a service gets would end a large site's cycle early.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, rlim_t{1} << 20);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

void Poller::setStopDescriptor(int fd) {
    options_.stopFd = fd;
}

void Poller::setBeat(std::function<void()> beat) {
    options_.beat = std::move(beat);
}

Poller::~Poller() {
    abandon();
}

Poller::Key Poller::keyAt(const std::vector<NodeEntry>& devices, std::size_t index) {
    const NodeEntry& d = devices[index];
    Key key{d.host, d.port, d.uri, 0};
    for (std::size_t i = 0; i < index; ++i) {
        const NodeEntry& o = devices[i];
        key.occurrence += o.host == d.host && o.port == d.port && o.uri == d.uri ? 1 : 0;
    }
    return key;
}

NodeEntry* Poller::find(std::vector<NodeEntry>& devices, const Key& key) {
    int seen = 0;
    for (NodeEntry& d : devices) {
        if (d.host == key.host && d.port == key.port && d.uri == key.uri) {
            if (seen++ == key.occurrence) {
                return &d;
            }
        }
    }
    return nullptr;
}

std::size_t Poller::parallel() const {
    if (options_.parallel > 0) {
        return options_.parallel;
    }
    const std::int32_t configured = settings_.parallel;
    return static_cast<std::size_t>(configured > 0 ? configured : kDefaultParallel);
}

FetchLimits Poller::limitsFor(const NodeEntry& device) const {
    FetchLimits limits = options_.limits;
    const std::int32_t global = settings_.deadline;
    const std::int64_t seconds =
        device.deadline > 0 ? device.deadline : (global > 0 ? global : kDefaultDeadlineSeconds);
    limits.deadline = std::chrono::seconds(seconds);
    return limits;
}

std::size_t Poller::pending() const {
    return flights_.size() + queue_.size() + completed_.size();
}

void Poller::cycle(std::vector<NodeEntry>& devices, bool untilDone) {
    handOff_.endCycle();
    handOff_.replay();
    std::vector<Key> known;
    for (const auto& [id, flight] : flights_) {
        known.push_back(flight->key);
    }
    known.insert(known.end(), queue_.begin(), queue_.end());
    // An answer still waiting for its store run counts as running: asking the device again
    // meanwhile would put a second export of it at risk before the first is stored.
    for (const Completed& c : completed_) {
        known.push_back(c.flight->key);
    }
    const std::int64_t now = nowSeconds();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!isDue(devices[i].lastRun, devices[i].interval, now)) {
            continue;
        }
        Key key = keyAt(devices, i);
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            queue_.push_back(std::move(key));
        }
    }
    startQueued(devices);
    if (untilDone) {
        driveUntil(devices, ExchangePool::Clock::time_point::max(), true);
    }
    if (pending() == 0) {
        handOff_.endCycle();
    }
}

bool Poller::drive(std::vector<NodeEntry>& devices, std::chrono::milliseconds duration) {
    return driveUntil(devices, ExchangePool::Clock::now() + duration, false);
}

bool Poller::driveUntil(std::vector<NodeEntry>& devices, ExchangePool::Clock::time_point until,
                        bool untilDone) {
    const auto done = [this, &devices](std::uint64_t id, const Status& end) {
        finish(devices, id, end);
    };
    const auto round = [this, &devices] { return afterRound(devices); };
    const bool stopped = pool_.drive(until, options_.stopFd, untilDone, done, options_.beat, round);
    if (stopped) {
        // Answers about to complete get a moment (a healthy device that hands its events
        // out once would lose them otherwise); stalled and trickling ones are broken off.
        queue_.clear();
        pool_.drive(ExchangePool::Clock::now() + kStopGrace, -1, true, done, options_.beat, round);
        flushRound(&devices);
        abandon();
    }
    return stopped;
}

void Poller::startQueued(std::vector<NodeEntry>& devices) {
    if (starting_) {
        return;  // a device that ended at once, inside this loop
    }
    starting_ = true;
    while (flights_.size() < parallel() && !queue_.empty() &&
           !descriptorReadable(options_.stopFd)) {
        const Key key = queue_.front();
        queue_.pop_front();
        NodeEntry* device = find(devices, key);
        // Gone with a reload, or polled meanwhile: its turn has passed.
        if (device == nullptr || !isDue(device->lastRun, device->interval, nowSeconds())) {
            continue;
        }
        if (!handOff_.mayPoll()) {
            // The device keeps its log until the spool can take it; it stays due.
            queue_.clear();
            break;
        }
        start(devices, key, *device);
    }
    starting_ = false;
}

void Poller::start(std::vector<NodeEntry>& devices, const Key& key, NodeEntry& device) {
    const std::uint64_t id = nextId_++;
    auto flight = std::make_unique<Flight>();
    flight->key = key;
    flight->device = device;
    flight->sink = std::make_unique<SpoolSink>(handOff_, device);
    log_.append("processing node: " + device.host);
    flight->attemptedAt = nowSeconds();
    const ExchangeRequest request{device.host, device.port, device.uri,
                                  exchangeFormBody(device.user, device.pass), limitsFor(device)};
    SpoolSink& sink = *flight->sink;
    flights_.emplace(id, std::move(flight));
    if (std::optional<Status> end = pool_.start(id, request, sink)) {
        finish(devices, id, *end);
    }
}

void Poller::finish(std::vector<NodeEntry>& devices, std::uint64_t id, const Status& end) {
    const auto found = flights_.find(id);
    if (found == flights_.end()) {
        return;
    }
    std::unique_ptr<Flight> flight = std::move(found->second);
    flights_.erase(found);
    if (!end.ok()) {
        const NodeEntry& d = flight->device;
        logUnableToGetData(log_, d.host, d.port, d.uri, d.user, d.pass);
    }
    if (completed_.empty()) {
        firstCompleted_ = ExchangePool::Clock::now();
    }
    completed_.push_back(Completed{std::move(flight), end});
    if (parallel() > 1) {
        startQueued(devices);  // its place is free; the hand-over follows with the round
    }
}

ExchangePool::Clock::duration Poller::afterRound(std::vector<NodeEntry>& devices) {
    if (completed_.empty()) {
        return ExchangePool::Clock::duration::max();
    }
    const auto waited = ExchangePool::Clock::now() - firstCompleted_;
    if (pool_.running() > 0 && completed_.size() < kRoundExports && waited < kRoundWait) {
        return kRoundWait - waited;
    }
    flushRound(&devices);
    return completed_.empty() ? ExchangePool::Clock::duration::max()
                              : ExchangePool::Clock::duration::zero();
}

void Poller::flushRound(std::vector<NodeEntry>* devices) {
    if (completed_.empty()) {
        return;
    }
    std::vector<Completed> round = std::exchange(completed_, {});
    handOff_.beginRound();
    bool spooled = false;
    for (Completed& c : round) {
        if (c.end.ok() && c.flight->sink->size() > 0) {
            spooled = c.flight->sink->commit(false) || spooled;
        }
    }
    if (spooled) {
        handOff_.syncRound();
    }
    std::ostream& out = options_.out != nullptr ? *options_.out : std::cout;
    for (Completed& c : round) {
        const NodeEntry& d = c.flight->device;
        SpoolSink& sink = *c.flight->sink;
        const PollOutcome outcome = endOfPoll(log_, d, c.flight->attemptedAt, c.end, sink.size() > 0,
                                              [&sink] { return sink.deliver(); });
        if (NodeEntry* entry = devices != nullptr ? find(*devices, c.flight->key) : nullptr) {
            entry->lastRun = nowSeconds();
        }
        out << "last run: " << d.lastRun << std::endl;
        if (options_.report) {
            options_.report(outcome);
        }
        if (options_.beat) {
            options_.beat();
        }
    }
    handOff_.settle();
    if (devices != nullptr) {
        startQueued(*devices);
    }
    if (pending() == 0) {
        // Nothing more to store for now: no database file stays open meanwhile.
        handOff_.endCycle();
    }
}

void Poller::abandon() {
    queue_.clear();
    flushRound(nullptr);  // complete answers are stored, not thrown away
    for (const std::uint64_t id : pool_.abandonAll()) {
        if (const auto found = flights_.find(id); found != flights_.end()) {
            const NodeEntry& d = found->second->device;
            const bool ipv6 = d.host.find(':') != std::string::npos;
            log_.append("exchange with " + (ipv6 ? "[" + d.host + "]" : d.host) + ":" +
                        std::to_string(d.port) + " abandoned: the collector stops");
        }
    }
    flights_.clear();
}

void runPollCycle(HandOff& handOff, Config& config,
                  const std::function<void(const PollOutcome&)>& report) {
    PollerOptions options;
    options.report = report;
    Poller poller(handOff, config.global, options);
    poller.cycle(config.nodes, true);
}

}  // namespace ixan
