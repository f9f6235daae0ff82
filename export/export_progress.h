#pragma once
// How far an export is, and whether it should stop: written by the export run, read
// and set from another thread (the progress dialog, the headless command's signal
// watcher).

#include <atomic>
#include <cstddef>

namespace ixan::exporttool {

struct ExportProgress {
    std::atomic<std::size_t> rowsRead{0};
    // Set to stop the export at its next row; it then writes nothing and removes what
    // it had begun.
    std::atomic<bool> cancelRequested{false};
    // Set once every row has been read and the file itself is being written.
    std::atomic<bool> writingFile{false};

    bool cancelled() const { return cancelRequested.load(std::memory_order_relaxed); }
};

}  // namespace ixan::exporttool
