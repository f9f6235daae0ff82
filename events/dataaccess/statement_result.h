#pragma once
// What a statement that changes rows came to: its Status and what the driver told beside it.
//
// A row refused by a key or other constraint is ErrorKind::Constraint (a repeat of a stored
// row); values that can never be stored as they are (too long, not a valid date) are
// ErrorKind::InvalidData. Every other kind is a failure of the database, the connection or
// the statement, with no verdict on the values.

#include <utility>

#include "common/status.h"

namespace ixan {

struct StatementResult : Status {
    StatementResult() = default;
    StatementResult(Status status) : Status(std::move(status)) {}  // NOLINT: a plain outcome

    // The failed statement took the open transaction with it: the data source rolled back
    // what the transaction had done (an ODBC driver that undoes a whole transaction on
    // any error). Only statements inside beginTransaction() report it.
    bool transactionLost = false;
    // Rows the statement inserted, changed or removed, where the driver says; -1 otherwise.
    long long rowCount = -1;
};

}  // namespace ixan
