#pragma once
// Whole reads and writes on a file descriptor, retried across interruptions and short
// transfers.

#include <string>
#include <string_view>

namespace ixan {

// false (errno set) when a write fails or writes nothing; part of bytes may be written.
bool writeAll(int fd, std::string_view bytes);

// Appends everything up to the end of input to out; false (errno set) on a read error.
bool readAll(int fd, std::string& out);

}  // namespace ixan
