#pragma once
// Where the spool lives and how much it may hold, from the settings store.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ixan {

inline constexpr std::uint64_t kDefaultSpoolLimitMiB = 1024;

struct SpoolSettings {
    std::string folder;
    // The folder whose owner, group and mode a new spool folder gets: the database's.
    std::string databaseFolder;
    std::uint64_t limitBytes = kDefaultSpoolLimitMiB * 1024 * 1024;
};

// A spool_limit_mb value: a whole positive number of MiB, blanks around it allowed;
// nothing for anything else ("1G" is no 1 MiB).
std::optional<std::uint64_t> parseSpoolLimitMiB(std::string_view text);

// From the settings store: "spool_path", the spool folder (default: the folder "spool"
// beside the embedded database, /var/lib/ixan/spool), and "spool_limit_mb", its size
// limit in MiB (default 1024, also for a value parseSpoolLimitMiB does not take).
// Read anew at every call.
SpoolSettings spoolSettingsFromStore();

}  // namespace ixan
