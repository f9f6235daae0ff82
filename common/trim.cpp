/*
 * Finds the first and last characters outside the set and returns the view between them, or an
 * empty view when every character is in the set.
 */
#include "common/trim.h"

namespace ixan {

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

}  // namespace ixan
