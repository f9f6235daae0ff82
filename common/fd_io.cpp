/*
 * Helpers on raw descriptors for durable file handling: loops that finish whole reads and writes,
 * an fsync of a folder after create, rename or remove, and error text built from errno.
 */
#include "common/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/errno_status.h"
#include "common/unique_fd.h"

namespace ixan {

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        // After EINTR the same remaining bytes are tried again; any other error keeps the errno
        // that write set.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO is set for callers that report errno.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool readAll(int fd, std::string& out) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        // out is not cleared first, and a read error leaves the bytes read so far in it.
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a" gives "/", and "a/b/c" gives "a/b".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool syncFolder(const std::string& folder) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // O_DIRECTORY makes the open fail for anything that is not a folder, and a failed open returns
    // false before any fsync.
    return dir && ::fsync(dir.get()) == 0;
}

std::string systemErrorText(std::string_view call, const std::string& path, int errorNumber) {
    return errnoStatus(errorNumber, std::string(call) + " " + path).message();
}

}  // namespace ixan
