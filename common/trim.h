#pragma once
// Cutting characters off both ends of a text.

#include <string_view>

namespace ixan {

inline constexpr std::string_view kBlanks = " ";
inline constexpr std::string_view kBlanksAndTabs = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// text without the leading and trailing characters that are in `characters`; a view
// into text.
std::string_view trimmed(std::string_view text, std::string_view characters);

}  // namespace ixan
