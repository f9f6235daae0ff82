#pragma once
// The problems of a configuration file's text that the loader passes over in silence:
// numbers that are not numbers, unknown keys, repeated sections and keys, lines that
// mean nothing.

#include <string>
#include <string_view>
#include <vector>

namespace ixan {

// One text per problem, beginning with "line N: " where a line is at fault. Lines are
// read as the loader reads them (LF or CR LF, "#" comments, blanks trimmed).
std::vector<std::string> checkConfigText(std::string_view text);

}  // namespace ixan
