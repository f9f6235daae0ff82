#pragma once
// Comparing names the way SQL and ODBC do: ASCII letters ignoring case, bytes otherwise.

#include <string_view>

namespace ixan {

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace ixan
