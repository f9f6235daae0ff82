#pragma once
// The date and time of an event as the database stores it.

#include <optional>
#include <string>
#include <string_view>

namespace ixan {

// The forms a device writes, with blanks or tabs around them and one or more blanks
// between date and time:
//   D.M.YYYY H:MM[:SS[.f]]     YYYY-M-D H:MM[:SS[.f]]     YYYY-M-DTH:MM[:SS[.f]]
// (day, month and hour with one or two digits, 1 to 6 digits of a fraction of a second)
// become "YYYY-MM-DD HH:MM:SS" with the fraction appended as written (".f"), so that two
// events that differ only in it stay two. Nothing for any other text, an impossible
// date (31 April) or an impossible time (24:00).
std::optional<std::string> isoEventDate(std::string_view datum);

// isoEventDate, or the text as written when it is in no known form.
std::string normaliseEventDate(std::string_view datum);

}  // namespace ixan
