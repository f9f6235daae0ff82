#pragma once
// The service's picture of its devices, built from the outcomes of the poll cycles: what
// systemd shows as the status line, the journal lines an operator sees when a device
// fails, and a status file per device for monitoring.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "polling/poll_cycle.h"

namespace ixan {

// A failure goes to the journal once, then at most once per this many seconds while it
// lasts; its end is told once too.
inline constexpr std::int64_t kJournalRepeatSeconds = 3600;

struct DeviceHealth {
    std::string host;
    std::int32_t port = 80;
    std::int32_t interval = 0;
    std::int64_t lastAttempt = 0;  // seconds since 1970-01-01 UTC; 0: never
    std::int64_t lastSuccess = 0;
    std::int64_t lastErrorAt = 0;
    std::string lastError;
    PollFailure failure = PollFailure::None;  // of the last attempt
    std::uint64_t consecutiveFailures = 0;
    std::size_t eventsStoredLast = 0;     // by the last poll
    std::uint64_t eventsStoredTotal = 0;  // since the service started
    // Journal gate of the current failure: when its last line went out and how many
    // failed attempts followed without a line.
    std::int64_t journalAt = 0;
    std::uint64_t journalSkipped = 0;
};

struct HealthBook {
    std::vector<DeviceHealth> devices;  // in configuration order
    std::map<std::pair<std::string, std::int32_t>, std::size_t> index;
    std::int64_t lastCycleAt = 0;
    std::int64_t lastPollCycleAt = 0;       // the last cycle that polled a device
    std::size_t eventsInLastPollCycle = 0;  // stored by that cycle
    std::size_t eventsInCurrentCycle = 0;
    bool currentCyclePolled = false;
};

// One entry per configured device (a device listed twice under the same host and port
// is one entry).
HealthBook makeHealthBook(const std::vector<NodeEntry>& devices);

// After a configuration reload: the book holds the devices now configured, in their order;
// a device that stays keeps its health. Returns the devices that are gone.
std::vector<DeviceHealth> replaceDevices(HealthBook& book, const std::vector<NodeEntry>& devices);

// Takes one outcome in; returns the journal lines it calls for (with their syslog
// priority prefix, "<3>" for errors, "<5>" for a recovery), usually none.
std::vector<std::string> recordOutcome(HealthBook& book, const PollOutcome& outcome,
                                       std::int64_t now);

// Ends a cycle that began after the previous call.
void finishCycle(HealthBook& book, std::int64_t now);

// The status line for systemd (without "STATUS="). spoolWaiting: exports waiting in the
// spool to be stored.
std::string statusText(const HealthBook& book, std::size_t spoolWaiting);

// The device's status file: one JSON object.
std::string deviceStatusJson(const DeviceHealth& device, std::int64_t now);

// "HOST_PORT.json", with every byte outside [A-Za-z0-9.:-] of the host as "_".
std::string deviceStatusFileName(const DeviceHealth& device);

}  // namespace ixan
