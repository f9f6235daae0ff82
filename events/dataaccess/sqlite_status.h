#pragma once
// SQLite result codes as a Status.

#include <string>

#include "common/status.h"

namespace ixan {

// The kind that SQLite result code `code` (primary or extended) stands for: constraint
// errors Constraint, TOOBIG and MISMATCH InvalidData, BUSY and LOCKED Busy, READONLY,
// PERM and AUTH Permission, FULL NoSpace, IOERR and CORRUPT Io, CANTOPEN and NOTFOUND
// NotFound, INTERRUPT Interrupted; None for OK, ROW and DONE.
ErrorKind sqliteKind(int code);

// An error of that kind with `message` as it stands; success for OK, ROW and DONE.
// A "no such table" error of the engine says NotFound although its code is SQLITE_ERROR.
Status sqliteStatus(int code, std::string message);

}  // namespace ixan
