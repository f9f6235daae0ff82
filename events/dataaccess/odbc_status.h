#pragma once
// ODBC diagnostics as a Status.

#include <string>
#include <string_view>

#include "common/status.h"

namespace ixan {

// The kind that a diagnostic's SQLSTATE stands for: class 23 Constraint, 22 and 54
// InvalidData, 08 Connection, HYT00/HYT01 and 57014 Timeout, 40001/40P01/55P03 Busy,
// 42S02/42P01 and IM002 NotFound, class 28 and 42501 Permission, 53100 NoSpace, HY008
// Interrupted, HYC00 and IM001 Unsupported; Other for the rest. The SQLite driver reports
// every engine error as HY000 with SQLite's result code as `native`: that code decides
// then.
ErrorKind odbcKind(std::string_view sqlState, long native, bool sqliteDriver);

// An error of that kind with `text`, the diagnostic records as the driver gave them.
Status odbcStatus(std::string_view sqlState, long native, bool sqliteDriver, std::string text);

}  // namespace ixan
