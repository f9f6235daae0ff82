/*
 * Buffers one device's answer body as it arrives. append opens a spool writer on its first call
 * and writes through it, and falls back to an in-memory string when there is no writer or it
 * fails. commit turns the written file into a spool entry, and deliver hands either that entry or
 * the memory copy to the hand-off. size_ counts the bytes accepted on either path, and the body is
 * lost only when neither path holds it.
 */
#include "polling/spool_sink.h"

#include <new>
#include <utility>

#include "common/activity_log.h"

namespace ixan {

SpoolSink::SpoolSink(HandOff& handOff, NodeEntry device)
    : handOff_(handOff), device_(std::move(device)) {}

bool SpoolSink::takeBackIntoMemory() {
    std::optional<std::string> written = writer_->recoverBody();
    writer_.reset();
    // size_ grows only after a successful write, so bytes past it belong to the chunk that failed
    // and are cut off here; append then adds that whole chunk to memory.
    if (!written || written->size() < size_) {
        failure_ = Status::error(
            ErrorKind::Io,
            "the spool failed while the answer arrived, and its start could not be read back");
        return false;
    }
    written->resize(static_cast<std::size_t>(size_));
    memory_ = std::move(*written);
    return true;
}

bool SpoolSink::append(std::string_view bytes) {
    // Opened only once: a null writer sends every later chunk to memory, with no retry.
    if (!spoolTried_) {
        spoolTried_ = true;
        writer_ = handOff_.openSpoolWriter(device_);
    }
    if (writer_) {
        if (writer_->write(bytes)) {
            size_ += bytes.size();
            return true;
        }
        handOff_.log().append("[error] spool: " + writer_->status().message() + "; the answer of " +
                    spoolDeviceKey(device_) + " is kept in memory");
        if (!takeBackIntoMemory()) {
            return false;
        }
    }
    try {
        memory_.append(bytes);
    } catch (const std::bad_alloc&) {
        failure_ = Status::error(ErrorKind::NoSpace, "out of memory while reading the answer body");
        return false;
    }
    size_ += bytes.size();
    return true;
}

bool SpoolSink::commit(bool sync) {
    // With no writer, either an earlier commit already succeeded or the body is in memory.
    if (!writer_) {
        return entry_.has_value();
    }
    entry_ = writer_->commit(sync);
    if (!entry_ && !takeBackIntoMemory()) {
        handOff_.log().append("[error] the answer of " + spoolDeviceKey(device_) +
                    " is lost: " + failure_.message());
        lost_ = true;
    }
    writer_.reset();
    return entry_.has_value();
}

Delivery SpoolSink::deliver() {
    // Does nothing if commit already ran, because the writer is reset after every commit.
    commit(true);
    if (entry_) {
        return handOff_.deliverSpooled(device_, *entry_);
    }
    if (lost_) {
        return Delivery{failure_, 0};
    }
    return handOff_.deliver(device_, memory_);
}

}  // namespace ixan
