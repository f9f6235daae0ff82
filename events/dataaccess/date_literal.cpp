/*
 * Renders date-time literals either as SQLite text or as the ODBC timestamp escape, and rewrites
 * #mm/dd/yyyy hh:mm:ss# literals found outside quoted text. rewriteAccessDateLiterals walks the
 * SQL byte by byte and copies quoted runs whole. At each '#', isDateLiteral checks the 21-byte
 * shape and the field ranges. appendRewritten then reads the fields and asks meansEndOfSecond,
 * from the text already written, whether the comparison before the literal calls for the end of
 * the second.
 */
#include "events/dataaccess/date_literal.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace ixan {
namespace {

// '#' plus 10 date bytes, a blank, 8 time bytes and '#': 1 + 10 + 1 + 8 + 1 = 21.
constexpr std::size_t kLiteralLength = 21;  // #mm/dd/yyyy hh:mm:ss#

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Two digits at text[pos]; -1 when they are not digits.
int twoDigits(std::string_view text, std::size_t pos) {
    // Callers pass positions inside a slice already checked to be 21 bytes long, so pos + 1 stays
    // in range.
    if (!isDigit(text[pos]) || !isDigit(text[pos + 1])) {
        return -1;
    }
    return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

// Whether text at pos holds a well-formed literal.
bool isDateLiteral(std::string_view text, std::size_t pos) {
    // The test is written as a difference, so no sum can wrap. The caller found '#' at pos, so pos
    // is below text.size().
    if (text.size() - pos < kLiteralLength) {
        return false;
    }
    std::string_view lit = text.substr(pos, kLiteralLength);
    // The fixed marks: '#' at 0 and 20, '/' at 3 and 6, a blank at 11, and ':' at 14 and 17.
    if (lit[0] != '#' || lit[3] != '/' || lit[6] != '/' || lit[11] != ' ' || lit[14] != ':' ||
        lit[17] != ':' || lit[20] != '#') {
        return false;
    }
    // The year digits at 7 to 10 are only checked to be digits. Month, day and the time fields get
    // range checks below, each field on its own.
    for (std::size_t i : {7u, 8u, 9u, 10u}) {
        if (!isDigit(lit[i])) {
            return false;
        }
    }
    const int month = twoDigits(lit, 1);
    const int day = twoDigits(lit, 4);
    const int hour = twoDigits(lit, 12);
    const int minute = twoDigits(lit, 15);
    const int second = twoDigits(lit, 18);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 &&
           minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// A literal names a whole second, and stored times may carry fractions of one: compared
// with "<=" or ">" it stands for the end of its second, so that 23:59:59.5 belongs to
// the day it happened on.
bool meansEndOfSecond(const std::string& before) {
    // before is the output written so far, with trailing whitespace skipped. Examples: "x <= " and
    // "x > " give true, while "x >= ", "x = ", "x <> " and blank or empty text give false.
    const std::size_t last = before.find_last_not_of(" \t\r\n");
    if (last == std::string::npos) {
        return false;
    }
    // previous is '\0' when the operator is the first byte, so a lone "=" or ">" is judged alone.
    const char previous = last > 0 ? before[last - 1] : '\0';
    if (before[last] == '=') {
        return previous == '<';  // "<=", not ">=" or "="
    }
    return before[last] == '>' && previous != '<';  // ">", not "<>"
}

void appendRewritten(std::string& out, std::string_view lit, DateLiteralStyle style) {
    // The year is built from two two-digit halves: "2007" gives 20 * 100 + 7 = 2007. The month
    // sits at offset 1, the day at 4, the hour at 12, the minute at 15 and the second at 18.
    const SqlDateTime time{twoDigits(lit, 7) * 100 + twoDigits(lit, 9),
                           twoDigits(lit, 1),
                           twoDigits(lit, 4),
                           twoDigits(lit, 12),
                           twoDigits(lit, 15),
                           twoDigits(lit, 18)};
    // out does not yet hold the literal, so meansEndOfSecond sees only the text before it.
    out += renderDateLiteral(time, meansEndOfSecond(out), style);
}

}  // namespace

// 48 bytes hold the longest form for valid fields: "{ts '2007-03-09 23:59:59.999999'}" is 33 bytes
// plus the terminator. SqliteText gives '2007-03-09 23:59:59'. A larger field value would be cut
// by snprintf.
std::string renderDateLiteral(const SqlDateTime& time, bool endOfSecond, DateLiteralStyle style) {
    char text[48];
    std::snprintf(text, sizeof text, "%s'%04d-%02d-%02d %02d:%02d:%02d%s'%s",
                  style == DateLiteralStyle::OdbcEscape ? "{ts " : "", time.year, time.month,
                  time.day, time.hour, time.minute, time.second, endOfSecond ? ".999999" : "",
                  style == DateLiteralStyle::OdbcEscape ? "}" : "");
    return text;
}

std::string rewriteAccessDateLiterals(std::string_view sql, DateLiteralStyle style) {
    std::string out;
    // A literal grows from 21 bytes to at most 33, so the extra room covers about one literal.
    out.reserve(sql.size() + 16);
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // Single quotes, double quotes and backticks are copied with their content, so a '#'
        // inside them is never rewritten.
        if (c == '\'' || c == '"' || c == '`') {
            // Copy the quoted text through its closing quote; a doubled quote continues it.
            std::size_t end = i + 1;
            while (end < sql.size()) {
                if (sql[end] == c) {
                    // A doubled quote of the same kind continues the run: 'it''s #01/02/2003
                    // 00:00:00#' stays one quoted run.
                    if (end + 1 < sql.size() && sql[end + 1] == c) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // An unclosed quote copies the rest of the SQL as it is.
            const std::size_t stop = end < sql.size() ? end + 1 : sql.size();
            out.append(sql.substr(i, stop - i));
            i = stop;
            continue;
        }
        // A '#' that does not begin a well-formed literal is copied below as one byte.
        if (c == '#' && isDateLiteral(sql, i)) {
            appendRewritten(out, sql.substr(i, kLiteralLength), style);
            i += kLiteralLength;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace ixan
