#pragma once
// serviceMain as pollwerk runs it under systemd: the poll loop plus the health report
// (status line, journal lines, device status files) and the watchdog.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/activity_log.h"
#include "common/config.h"
#include "polling/hand_off.h"
#include "service/service_manager.h"

namespace ixan {

// The folder for the device status files: "devices" in systemd's runtime folder of the
// service (RUNTIME_DIRECTORY, /run/ixan); empty when systemd gave none.
std::string deviceStatusFolder();

// One line to the journal: the service's standard error, written in one piece.
void writeJournalLine(const std::string& line);

// Tells the journal when the activity log cannot be written, once at start; the log is
// where the service reports its work, so losing it silently would hide everything.
void reportUnwritableLog(const std::string& logPath);

// Runs serviceMain with the real poll cycle through handOff over cfg, the spool stored at
// start, cfg reloaded on a parameter change (log following its [Global] log), the health
// report and (when systemd asks for it) watchdog. args as serviceMain takes them. handOff
// logs to log.
void runCollectorService(const std::vector<std::string>& args, ServiceHost& host, HandOff& handOff,
                         Config& cfg, ActivityLog& log);

}  // namespace ixan
