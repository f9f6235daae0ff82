/*
 * Rebuilds the collector's configuration in a separate Config and swaps it in only after a
 * successful load, carrying each matched device's lastRun over from the old list.
 */
#include "common/config_reload.h"

#include <vector>

#include "common/activity_log.h"

namespace ixan {

bool reloadConfig(Config& cfg, const std::string& path, ActivityLog& log) {
    Config fresh;
    if (!loadConfig(fresh, path, ConfigReader::Pollwerk, log)) {
        log.append("[error] configuration not reloaded: " + path +
                   " cannot be read; the collector goes on with the configuration it has");
        return false;
    }
    // taken marks old entries that are already matched, so two identical new devices receive the
    // lastRun of two different old ones, in order.
    std::vector<bool> taken(cfg.nodes.size(), false);
    for (NodeEntry& device : fresh.nodes) {
        for (std::size_t i = 0; i < cfg.nodes.size(); ++i) {
            const NodeEntry& old = cfg.nodes[i];
            if (!taken[i] && old.host == device.host && old.port == device.port &&
                old.uri == device.uri) {
                device.lastRun = old.lastRun;
                taken[i] = true;
                break;
            }
        }
    }
    cfg = std::move(fresh);
    // The path switches only after the swap, so the outcome line lands in the new [Global] log.
    log.setPath(cfg.global.log);
    log.append("configuration reloaded from " + path + ": " + std::to_string(cfg.nodes.size()) +
               " devices");
    return true;
}

}  // namespace ixan
