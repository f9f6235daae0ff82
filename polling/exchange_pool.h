#pragma once
// Export requests to many devices at once: libcurl's multi interface, driven from one
// thread. Each exchange is the request of postExportRequest with its limits; the body of
// a status 200 answer goes to the exchange's sink as it arrives.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/activity_log.h"
#include "common/status.h"
#include "polling/export_request.h"

namespace ixan {

// Where the body of an answer goes while it arrives.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // False stops the transfer; failure() then says why.
    virtual bool append(std::string_view bytes) = 0;
    virtual std::uint64_t size() const = 0;
    virtual const Status& failure() const = 0;
};

// The body in memory, up to the exchange's body limit.
class MemorySink final : public BodySink {
  public:
    bool append(std::string_view bytes) override;
    std::uint64_t size() const override { return data_.size(); }
    const Status& failure() const override { return failure_; }
    std::string& data() { return data_; }

  private:
    std::string data_;
    Status failure_;
};

struct ExchangeRequest {
    std::string host;
    std::int32_t port = 80;
    std::string uri;
    std::string body;  // the form body, sent as it stands
    FetchLimits limits;
};

class ExchangePool {
  public:
    using Clock = std::chrono::steady_clock;
    // The end of an exchange: ok for status 200 with the whole body in the sink, otherwise
    // the activity log line of the failure (logged already) and its kind.
    using Done = std::function<void(std::uint64_t id, const Status& end)>;

    // Logs every failed exchange to `log`, which must outlive the pool.
    explicit ExchangePool(const ActivityLog& log);
    ExchangePool(const ExchangePool&) = delete;
    ExchangePool& operator=(const ExchangePool&) = delete;
    // Ends whatever still runs, without a word.
    ~ExchangePool();

    // Starts an exchange; `sink` must live until its end is reported. An exchange that
    // cannot even start (a bad port or host) ends at once: its failure is logged and
    // the result is its end; otherwise nothing.
    std::optional<Status> start(std::uint64_t id, const ExchangeRequest& request, BodySink& sink);

    // Moves the transfers on until `until`, until `stopFd` (when not -1) becomes readable,
    // or with whenIdle once no exchange is left. Each ending exchange has its failure
    // logged (as postExportRequest logs it) and is handed to `done` at once, which may start
    // others. After each round of endings `afterRound` (when given) runs and tells how soon
    // it wants to run again. `beat` is called at least once a second. True when stopFd
    // became readable.
    bool drive(Clock::time_point until, int stopFd, bool whenIdle, const Done& done,
               const std::function<void()>& beat = {},
               const std::function<Clock::duration()>& afterRound = {});

    std::size_t running() const;

    // Ends every exchange that still runs, without logging; returns their ids.
    std::vector<std::uint64_t> abandonAll();

    struct Exchange;  // one transfer; internal

  private:
    struct Impl;
    const ActivityLog& log_;
    std::unique_ptr<Impl> impl_;
};

// True once the descriptor is readable (a set stop event).
bool descriptorReadable(int fd);

}  // namespace ixan
