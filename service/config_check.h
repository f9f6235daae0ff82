#pragma once
// "pollwerk check": loads the settings store and the configuration the way the service
// does and reports every problem it can find, without logging or storing anything.

#include <ostream>
#include <string>

namespace ixan {

struct CheckOptions {
    // The account the service runs as. When the check runs as root and the account
    // exists, folders, log and database are tried as that account, since root may write
    // where the service may not. Empty: tried as the caller only.
    std::string serviceUser;
    // Bound for reaching the database.
    int databaseSeconds = 10;
};

// Writes one line per problem ("[error] ...") and notes, then a summary line. Returns 0
// when there is no problem, 1 otherwise.
int runConfigCheck(std::ostream& out, const CheckOptions& options);

}  // namespace ixan
