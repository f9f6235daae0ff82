#pragma once
// Carries the device health to the operator: the status line to systemd, journal lines on
// standard error, and a JSON status file per device.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "service/device_health.h"

namespace ixan {

struct HealthSinks {
    std::function<void(const std::string& status)> status;  // the text after "STATUS="
    std::function<void(const std::string& line)> journal;   // one line, no line end
    // Folder of the per-device status files; empty: none are written.
    std::string statusFolder;
    std::function<std::int64_t()> now;  // seconds since 1970-01-01 UTC
    // Exports waiting in the spool to be stored; empty counts as none.
    std::function<std::size_t()> spoolWaiting;
};

// Thread-safe: outcomes may come from several threads.
class HealthReporter {
  public:
    // Sends the first status line and writes a status file for every device.
    HealthReporter(const std::vector<NodeEntry>& devices, HealthSinks sinks);

    void record(const PollOutcome& outcome);
    // After a configuration reload: devices that stay keep their health, the status files
    // of devices that are gone are removed.
    void setDevices(const std::vector<NodeEntry>& devices);
    // After every cycle: the status line, when it changed.
    void finishCycle();

  private:
    void sendStatus();
    void writeStatusFile(const DeviceHealth& device, std::int64_t now);

    std::mutex mutex_;
    HealthSinks sinks_;
    HealthBook book_;
    std::string lastStatus_;
};

}  // namespace ixan
