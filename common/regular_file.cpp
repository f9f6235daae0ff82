/*
 * Opens a path for reading only when it is a regular file. The open is non-blocking, the type is
 * checked on the open descriptor, and then blocking reads are restored; readRegularFile reads the
 * file whole through that descriptor.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/fd_io.h"

namespace ixan {

UniqueFd openRegularFileForReading(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return {};
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return {};
    }
    // Checking the open descriptor rather than the path means the path cannot be swapped between
    // the check and the read.
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return {};
    }
    // Clears O_NONBLOCK again, so later reads wait for data as usual.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {};
    }
    return fd;
}

bool readRegularFile(const std::string& path, std::string& content, int& error) {
    UniqueFd fd = openRegularFileForReading(path);
    if (!fd || !readAll(fd.get(), content)) {
        // errno comes from whichever step failed, the open, the type check or the read.
        error = errno;
        return false;
    }
    return true;
}

}  // namespace ixan
