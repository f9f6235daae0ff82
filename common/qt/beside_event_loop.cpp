#include "common/qt/beside_event_loop.h"

#include <QEventLoop>
#include <atomic>
#include <thread>

namespace ixan {

void runBesideEventLoop(const std::function<void()>& work) {
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        // Queued: if the loop has not started yet, it quits at its first round.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    if (!done) {
        loop.exec();
    }
    worker.join();
}

}  // namespace ixan
