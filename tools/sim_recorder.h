#pragma once
// Appends the raw bytes of received requests to a file.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/status.h"
#include "common/unique_fd.h"

namespace ixan::sim {

// One file shared by all devices of the process. Each append is one write to a file opened
// with O_APPEND, so the bytes of one request stay together even when several processes
// record into the same file. Thread-safe.
class RequestRecorder {
  public:
    struct Opened {
        Status status;
        std::unique_ptr<RequestRecorder> recorder;  // set exactly when status.ok()
    };
    // Creates the file with mode 0600 if needed (requests carry passwords).
    static Opened open(const std::string& path);

    // Returns false if the bytes could not be written in full.
    bool append(std::string_view bytes);

  private:
    explicit RequestRecorder(UniqueFd fd) : fd_(std::move(fd)) {}

    std::mutex mutex_;
    UniqueFd fd_;
};

}  // namespace ixan::sim
