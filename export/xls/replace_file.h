#pragma once
// Writes an export file through a temporary file in the same folder, renamed into place.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/replacing_file.h"

namespace ixan {

// Mode of a new export file (less the umask): exports name people and their cards.
inline constexpr mode_t kNewExportFileMode = 0640;

// Writes `path` with what `fill` writes into the file: first to a new temporary file in
// the folder of `path`, flushed to disk, then renamed over `path`. A replaced file
// keeps its mode (and, where the process may set them, its owner and group); a new
// one gets kNewExportFileMode less the umask. On failure the message says why ("cannot
// write '<path>': ..."), `path` is as it was and the temporary file is removed. `fill`
// returns false once a write failed.
Status replaceFileContents(const std::string& path,
                           const std::function<bool(ReplacingFile&)>& fill);

// The same for a file made of `parts`.
Status replaceFileContents(const std::string& path,
                           const std::vector<std::span<const std::uint8_t>>& parts);

// The options of an export file for ReplacingFile.
ReplacingFileOptions exportFileOptions();

}  // namespace ixan
