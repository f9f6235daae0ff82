#pragma once
// Finding a column of a result set by name, the same for every driver.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace ixan {

// The position of `column` among `names` (ASCII letters compared ignoring case) in
// `index`. An error when there is no current row (atEnd) or no column of that name.
Status findResultColumn(const std::vector<std::string>& names, std::string_view column, bool atEnd,
                        std::size_t& index);

}  // namespace ixan
