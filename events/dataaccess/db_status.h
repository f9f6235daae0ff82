#pragma once
// The result of every data access operation: success, or failure with the driver's text.

#include <string>
#include <utility>

namespace ixan {

// What a failed statement says about its values, as far as a caller storing rows needs
// to know.
enum class DbRefusal {
    None,        // no verdict on the values: the database, the connection or the statement
                 // failed (missing table, read-only, disk full, lost connection, time-out)
    Constraint,  // the table refused the row by a key or other constraint (SQLite's
                 // constraint errors, SQLSTATE class 23): a repeat of a stored row
    Data,        // the values can never be stored as they are: too long, not a valid date
                 // (SQLSTATE classes 22 and 54, SQLite's "too big" and "datatype mismatch")
};

struct DbStatus {
    bool ok = true;
    std::string message;  // the driver's error text when !ok; empty on success
    DbRefusal refusal = DbRefusal::None;
    // The failed statement took the open transaction with it: the data source rolled back
    // what the transaction had done (an ODBC driver that undoes a whole transaction on
    // any error). Only statements inside beginTransaction() report it.
    bool transactionLost = false;

    static DbStatus success() { return {}; }
    static DbStatus failure(std::string text, DbRefusal refusal = DbRefusal::None) {
        return {false, std::move(text), refusal};
    }
};

}  // namespace ixan
