#pragma once
// The reason behind a failure, for the operator: drivers and the file system report in
// English and in their own terms; the dialog names the reason in German.

#include <string>
#include <string_view>

namespace ixan::exporttool {

enum class FailureReason {
    Unknown,
    FileMissing,        // the database file or the target's folder does not exist
    Locked,             // another program holds a lock
    NoPermission,       // the process may not read or write it
    TableMissing,       // the query names a table the database does not hold
    DiskFull,           // no space left (or the quota used up)
    NotADatabase,       // the file is no SQLite database
    LoginRefused,       // user name or password not accepted
    ServerUnreachable,  // the database server does not answer
    NoDataSource,       // the ODBC data source is not defined
};

// The reason a driver's or the file system's text names; Unknown when none is known.
FailureReason classifyFailure(std::string_view text);

// headline, then the German reason of a database failure (when known), then the
// driver's own text in parentheses (when there is one).
std::string databaseFailureMessage(std::string_view headline, const std::string& driverText);

// The same for a failure to write the target file.
std::string targetFailureMessage(std::string_view headline, const std::string& text);

}  // namespace ixan::exporttool
