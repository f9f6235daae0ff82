#pragma once
// Date and time literals in SQL text: rendered for a driver's dialect, and the Access (Jet)
// literals of configured statements rewritten into that form.

#include <string>
#include <string_view>

namespace ixan {

enum class DateLiteralStyle {
    SqliteText,  // 'yyyy-mm-dd hh:mm:ss'
    OdbcEscape,  // {ts 'yyyy-mm-dd hh:mm:ss'}
};

// A point in time as a statement compares it with stored dates.
struct SqlDateTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The literal of `time` in `style`; with endOfSecond it stands for the end of that second
// (hh:mm:ss.999999), so that stored times with fractions of a second compare as belonging
// to it. REQUIRES: a valid date and time.
std::string renderDateLiteral(const SqlDateTime& time, bool endOfSecond, DateLiteralStyle style);

// Rewrites every literal #mm/dd/yyyy hh:mm:ss# (two-digit fields, four-digit year, a valid
// month, day, hour, minute and second) that stands outside quoted text: '...', "..." and
// `...`, each with its doubled quote as escape. Anything else, including malformed
// literals, is copied unchanged. A literal right after "<=" or ">" stands for the end of
// its second (hh:mm:ss.999999), so that stored times with fractions of a second compare
// as belonging to that second: "Datum<=#03/09/2007 23:59:59#" keeps 23:59:59.5.
std::string rewriteAccessDateLiterals(std::string_view sql, DateLiteralStyle style);

}  // namespace ixan
