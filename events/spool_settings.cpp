/*
 * Turns the spool entries of the settings store into SpoolSettings. The folder falls back to
 * "spool" beside the event database's folder, and the size limit keeps its default unless the
 * stored text parses as a whole number of MiB.
 */
#include "events/spool_settings.h"

#include <charconv>

#include "common/fd_io.h"
#include "common/registry.h"
#include "common/trim.h"
#include "events/event_database.h"

namespace ixan {

std::optional<std::uint64_t> parseSpoolLimitMiB(std::string_view text) {
    text = trimmed(text, kBlanksAndTabs);
    std::uint64_t mib = 0;
    // from_chars takes no sign and no unit. For "1G" it stops at the letter, so the end check
    // fails, and for "-5" it fails outright.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mib);
    // Kept well inside 64 bits once counted in bytes.
    if (ec != std::errc() || end != text.data() + text.size() || mib == 0 ||
        mib > (std::uint64_t{1} << 40)) {
        return std::nullopt;
    }
    return mib;
}

SpoolSettings spoolSettingsFromStore() {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    SpoolSettings settings;
    settings.databaseFolder = folderOf(eventDatabaseFile());
    settings.folder = readRegistryValue("spool_path");
    if (settings.folder.empty()) {
        settings.folder = settings.databaseFolder + "/spool";
    }
    if (const std::optional<std::uint64_t> mib =
            parseSpoolLimitMiB(readRegistryValue("spool_limit_mb"))) {
        settings.limitBytes = *mib * kMiB;
    }
    return settings;
}

}  // namespace ixan
