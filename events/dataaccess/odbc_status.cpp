/*
 * Maps an ODBC diagnostic to an ErrorKind and wraps it in a Status. odbcKind decides the kind from
 * the SQLSTATE, or, for the SQLite driver's HY000, from SQLite's own result code; odbcStatus
 * attaches the driver's text unchanged.
 */
#include "events/dataaccess/odbc_status.h"

#include <utility>

#include "events/dataaccess/sqlite_status.h"

namespace ixan {

ErrorKind odbcKind(std::string_view sqlState, long native, bool sqliteDriver) {
    // sqliteKind may answer None for a code it does not place, but an error Status still needs a
    // kind, so that case becomes Other.
    if (sqliteDriver && sqlState == "HY000") {
        const ErrorKind kind = sqliteKind(static_cast<int>(native));
        return kind == ErrorKind::None ? ErrorKind::Other : kind;
    }
    struct Rule {
        std::string_view prefix;  // a whole SQLSTATE or its class
        ErrorKind kind;
    };
    static constexpr Rule kRules[] = {
        {"23", ErrorKind::Constraint},     {"22", ErrorKind::InvalidData},
        {"54", ErrorKind::InvalidData},    {"08", ErrorKind::Connection},
        {"HYT00", ErrorKind::Timeout},     {"HYT01", ErrorKind::Timeout},
        {"57014", ErrorKind::Timeout},     {"40001", ErrorKind::Busy},
        {"40P01", ErrorKind::Busy},        {"55P03", ErrorKind::Busy},
        {"42S02", ErrorKind::NotFound},    {"42P01", ErrorKind::NotFound},
        {"IM002", ErrorKind::NotFound},    {"28", ErrorKind::Permission},
        {"42501", ErrorKind::Permission},  {"53100", ErrorKind::NoSpace},
        {"HY008", ErrorKind::Interrupted}, {"HYC00", ErrorKind::Unsupported},
        {"IM001", ErrorKind::Unsupported},
    };
    // The first rule whose prefix starts the state wins: 23505 starts with 23 and gives
    // Constraint, while 42S22 matches no rule and falls through to Other.
    for (const Rule& rule : kRules) {
        if (sqlState.starts_with(rule.prefix)) {
            return rule.kind;
        }
    }
    return ErrorKind::Other;
}

Status odbcStatus(std::string_view sqlState, long native, bool sqliteDriver, std::string text) {
    return Status::error(odbcKind(sqlState, native, sqliteDriver), std::move(text));
}

}  // namespace ixan
