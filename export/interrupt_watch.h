#pragma once
// Turns SIGINT, SIGTERM and SIGHUP into a cancel request of an export, so that the
// export stops at its next row and removes its temporary file instead of the process
// dying with the file half written. A second such signal ends the process at once.

#include <atomic>
#include <csignal>
#include <thread>

#include "export/export_progress.h"

namespace ixan::exporttool {

class InterruptWatch {
  public:
    // Blocks the signals in the calling thread (and so in every thread it starts later)
    // and watches for them on a thread of its own. REQUIRES: no other thread of the
    // process runs yet; progress outlives the watch.
    explicit InterruptWatch(ExportProgress& progress);
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    // Stops watching and restores the signal mask.
    ~InterruptWatch();

    // The signal that asked to cancel; 0 if none came.
    int signal() const { return signal_.load(); }

  private:
    void watch();

    ExportProgress& progress_;
    sigset_t signals_{};
    sigset_t previousMask_{};
    std::atomic<int> signal_{0};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

}  // namespace ixan::exporttool
