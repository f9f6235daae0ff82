/*
 * Finds a column's index by name for any driver's result set, and refuses when the set has no
 * current row.
 */
#include "events/dataaccess/result_column.h"

#include "events/dataaccess/ascii_case.h"

namespace ixan {

Status findResultColumn(const std::vector<std::string>& names, std::string_view column, bool atEnd,
                        std::size_t& index) {
    if (atEnd) {
        return Status::error(ErrorKind::Invalid,
                             "no current row to read column " + std::string(column));
    }
    // The first match wins: with columns id and ID, asking for Id gives index 0. On any error,
    // index is left untouched.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (equalsIgnoreAsciiCase(names[i], column)) {
            index = i;
            return Status::success();
        }
    }
    return Status::error(ErrorKind::NotFound,
                         "no column named " + std::string(column) + " in the result");
}

}  // namespace ixan
