/*
 * Sorts errno values into ErrorKind categories and builds an error Status whose message joins the
 * caller's description with the system's text for that errno.
 */
#include "common/errno_status.h"

#include <errno.h>
#include <string.h>

#include <string>

namespace ixan {

ErrorKind errnoKind(int error) {
    switch (error) {
        case 0:
            return ErrorKind::Other;  // a failure whose call left no errno
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return ErrorKind::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorKind::Permission;
        case EBUSY:
        case EAGAIN:
        case ETXTBSY:
        case EDEADLK:
        case ENOLCK:
            return ErrorKind::Busy;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        // Running out of descriptors or memory counts as NoSpace, together with full disks, quotas
        // and oversized files.
        case EMFILE:
        case ENFILE:
        case ENOMEM:
            return ErrorKind::NoSpace;
        case EIO:
            return ErrorKind::Io;
        case ETIMEDOUT:
            return ErrorKind::Timeout;
        case ECONNREFUSED:
        case ECONNRESET:
        case ECONNABORTED:
        // EPIPE counts as a lost connection, the result of writing to a peer that has closed.
        case EPIPE:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
            return ErrorKind::Connection;
        case EINTR:
        case ECANCELED:
            return ErrorKind::Interrupted;
        case ENOSYS:
        case EOPNOTSUPP:
        case EXDEV:
            return ErrorKind::Unsupported;
        case EINVAL:
        case EISDIR:
        case ENAMETOOLONG:
        case ELOOP:
        // EEXIST and ENOTEMPTY come under Invalid, not Busy.
        case EEXIST:
        case ENOTEMPTY:
        case EBADF:
            return ErrorKind::Invalid;
        // Any value not listed above becomes Other.
        default:
            return ErrorKind::Other;
    }
}

Status errnoStatus(int error, std::string_view what) {
    std::string text(what);
    text += ": ";
    // The zeroed 256-byte buffer holds the text whenever strerror_r writes it there.
    char buffer[256] = {};
    // GNU strerror_r returns the text, which need not be in buffer.
    text += ::strerror_r(error, buffer, sizeof buffer);
    return Status::error(errnoKind(error), std::move(text));
}

}  // namespace ixan
