#pragma once
// Re-reading the configuration while the collector runs (systemctl reload).

#include <string>

#include "common/activity_log.h"
#include "common/config.h"

namespace ixan {

// Loads the configuration file at path into cfg in place of what it held. A device that
// is still there (same host, port and path, matched in file order) keeps its lastRun, so
// a reload does not poll every device at once. When the file cannot be read cfg stays
// as it was and the loader has reported why. Logs the outcome to `log`, which follows the
// new configuration's [Global] log from then on; returns whether the file was loaded.
bool reloadConfig(Config& cfg, const std::string& path, ActivityLog& log);

}  // namespace ixan
