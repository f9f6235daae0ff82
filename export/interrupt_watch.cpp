#include "export/interrupt_watch.h"

#include <pthread.h>
#include <unistd.h>

#include <ctime>

namespace ixan::exporttool {

InterruptWatch::InterruptWatch(ExportProgress& progress) : progress_(progress) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    watcher_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
    stop_ = true;
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void InterruptWatch::watch() {
    // Waits in short steps so that the destructor is never kept waiting long.
    const timespec step{0, 100'000'000};
    while (!stop_) {
        const int received = sigtimedwait(&signals_, nullptr, &step);
        if (received <= 0) {
            continue;
        }
        if (signal_ != 0) {
            _exit(128 + received);  // asked twice: no more waiting for a clean stop
        }
        signal_ = received;
        progress_.cancelRequested = true;
    }
}

}  // namespace ixan::exporttool
