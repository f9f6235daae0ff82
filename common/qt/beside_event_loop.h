#pragma once
// Work that takes long (an export, a service restart) done on a thread of its own while
// the calling GUI thread keeps its event loop running: windows keep painting, timers
// fire, a progress dialog takes its cancel.

#include <functional>

namespace ixan {

// Runs work on a new thread and returns once it has returned, processing the events of
// the calling thread meanwhile. work must not touch widgets; it must not throw.
void runBesideEventLoop(const std::function<void()>& work);

}  // namespace ixan
