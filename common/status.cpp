/*
 * Maps each ErrorKind to a short English name for diagnostics and tests, such as the
 * replacing-file cases that print the expected and actual kinds.
 */
#include "common/status.h"

namespace ixan {

std::string_view errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::None:
            return "ok";
        case ErrorKind::NotFound:
            return "not found";
        case ErrorKind::Permission:
            return "permission";
        case ErrorKind::Busy:
            return "busy";
        case ErrorKind::Constraint:
            return "constraint";
        case ErrorKind::InvalidData:
            return "invalid data";
        case ErrorKind::NoSpace:
            return "no space";
        case ErrorKind::Io:
            return "I/O";
        case ErrorKind::Timeout:
            return "time-out";
        case ErrorKind::Connection:
            return "connection";
        case ErrorKind::Interrupted:
            return "interrupted";
        case ErrorKind::Unsupported:
            return "unsupported";
        case ErrorKind::Invalid:
            return "invalid request";
        case ErrorKind::Other:
            return "other";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    // It gets the same name as Other.
    return "other";
}

}  // namespace ixan
