/*
 * Turns SQLite result codes into the project's Status. sqliteKind sorts a code into an ErrorKind,
 * and sqliteStatus wraps that kind with the engine's message as it stands, turning OK, ROW and
 * DONE into success.
 */
#include "events/dataaccess/sqlite_status.h"

#include <sqlite3.h>

#include <utility>

namespace ixan {

ErrorKind sqliteKind(int code) {
    // Masking to the low byte reduces an extended code to its primary one, so
    // SQLITE_CONSTRAINT_UNIQUE lands on the SQLITE_CONSTRAINT case.
    switch (code & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ErrorKind::None;
        case SQLITE_CONSTRAINT:
            return ErrorKind::Constraint;
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
            return ErrorKind::InvalidData;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ErrorKind::Busy;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ErrorKind::Permission;
        case SQLITE_FULL:
            return ErrorKind::NoSpace;
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ErrorKind::Io;
        case SQLITE_CANTOPEN:
        case SQLITE_NOTFOUND:
            return ErrorKind::NotFound;
        case SQLITE_INTERRUPT:
        case SQLITE_ABORT:
            return ErrorKind::Interrupted;
        // Running out of memory is reported with the same kind as a full disk.
        case SQLITE_NOMEM:
            return ErrorKind::NoSpace;
        case SQLITE_RANGE:
        case SQLITE_MISUSE:
            return ErrorKind::Invalid;
        default:
            return ErrorKind::Other;
    }
}

Status sqliteStatus(int code, std::string message) {
    ErrorKind kind = sqliteKind(code);
    if (kind == ErrorKind::None) {
        return Status::success();
    }
    // A missing table comes as plain SQLITE_ERROR, which maps to Other, so the message text is the
    // only sign of it; every other SQLITE_ERROR message stays Other.
    if (kind == ErrorKind::Other && message.starts_with("no such table")) {
        kind = ErrorKind::NotFound;
    }
    return Status::error(kind, std::move(message));
}

}  // namespace ixan
