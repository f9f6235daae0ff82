#pragma once
// Opening the settings files for reading without being fooled by what the path names.

#include <string>

#include "common/unique_fd.h"

namespace ixan {

// A read descriptor for path when it names a regular file (after following links);
// an empty descriptor otherwise, with errno set (EINVAL for a FIFO, device, socket or
// folder). Never blocks on the open: a FIFO without a writer is refused at once.
UniqueFd openRegularFileForReading(const std::string& path);

// The whole content of the regular file at path; false with errno in error otherwise.
bool readRegularFile(const std::string& path, std::string& content, int& error);

}  // namespace ixan
