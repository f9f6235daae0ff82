#pragma once
// Whole reads and writes on a file descriptor, retried across interruptions and short
// transfers, and small helpers for writing files durably.

#include <string>
#include <string_view>

namespace ixan {

// Writes all of data, retrying after interruptions and short writes. False with errno
// set when a write failed (EIO when the file took no byte); part of data may be written.
bool writeAll(int fd, std::string_view data);

// Appends everything up to the end of input to out; false (errno set) on a read error.
bool readAll(int fd, std::string& out);

// The folder part of a path: "." for a bare name, "/" for a file in the root.
std::string folderOf(const std::string& path);

// Syncs a folder so that a file created, renamed or removed in it survives a crash.
// False with errno set on failure.
bool syncFolder(const std::string& folder);

// "<call> <path>: <the system's text for errorNumber>", e.g.
// "write /var/lib/ixan/spool/x: No space left on device".
std::string systemErrorText(std::string_view call, const std::string& path, int errorNumber);

}  // namespace ixan
