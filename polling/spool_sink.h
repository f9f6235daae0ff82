#pragma once
// A body on its way into the spool: written to a temporary spool file while it arrives,
// so that memory does not grow with its size, and committed once it is complete. When the
// spool cannot take it (or stops taking it half-way) the body is kept in memory instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "polling/exchange_pool.h"
#include "polling/hand_off.h"

namespace ixan {

class SpoolSink final : public BodySink {
  public:
    // handOff must outlive the sink.
    SpoolSink(HandOff& handOff, NodeEntry device);

    bool append(std::string_view bytes) override;
    std::uint64_t size() const override { return size_; }
    const Status& failure() const override { return failure_; }

    // After a complete answer with a body: puts it into the spool under its name (synced,
    // or with sync false left for HandOff::syncRound); when that fails the body is kept in
    // memory. True when it is in the spool.
    bool commit(bool sync);
    // Has the body stored: from the spool (HandOff::deliverSpooled) or from memory
    // (HandOff::deliver). Commits it first when commit() was not called.
    Delivery deliver();

  private:
    bool takeBackIntoMemory();

    HandOff& handOff_;
    NodeEntry device_;
    std::unique_ptr<SpoolWriter> writer_;
    std::optional<SpoolEntry> entry_;
    bool lost_ = false;
    bool spoolTried_ = false;
    std::string memory_;
    std::uint64_t size_ = 0;
    Status failure_;
};

}  // namespace ixan
