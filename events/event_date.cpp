/*
 * Parses an event date and time written in one of three shapes and rewrites it as fixed-width
 * "YYYY-MM-DD HH:MM:SS", with any fraction of a second appended as written. isoEventDate trims
 * blanks and tabs at both ends. readDate and readTime then consume the text through one shared
 * position, using cursor helpers of which readNumber and expect move pos only when they succeed.
 * The time must end exactly at the text's end, and isCalendarDay must accept the day.
 * normaliseEventDate falls back to the unchanged input.
 */
#include "events/event_date.h"

#include "common/calendar.h"

namespace ixan {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads minWidth to maxWidth decimal digits at pos.
bool readNumber(std::string_view text, std::size_t& pos, std::size_t minWidth, std::size_t maxWidth,
                int& value) {
    // Stops after maxWidth digits. A digit still following means the field is too wide, so with
    // width 1 to 2 the day of "123.4.2020" fails instead of being read as 12. Widths of at most 6
    // keep value within int.
    std::size_t n = 0;
    value = 0;
    while (pos + n < text.size() && n < maxWidth && isDigit(text[pos + n])) {
        value = value * 10 + (text[pos + n] - '0');
        ++n;
    }
    if (n < minWidth || (pos + n < text.size() && isDigit(text[pos + n]))) {
        return false;  // too few digits, or more than the field may have
    }
    pos += n;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool skipBlanks(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && isBlank(text[pos])) {
        ++pos;
    }
    return pos > start;
}

struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string_view fraction;  // the digits after the point, as written
};

// D.M.YYYY or YYYY-M-D, and what separates the time from it.
bool readDate(std::string_view text, std::size_t& pos, DateParts& p) {
    const std::size_t start = pos;
    // Tries the dotted form first. The dotted form needs at least one blank after the year, while
    // the ISO form also accepts a 'T' directly before the hour.
    if (readNumber(text, pos, 1, 2, p.day) && expect(text, pos, '.')) {
        return readNumber(text, pos, 1, 2, p.month) && expect(text, pos, '.') &&
               readNumber(text, pos, 4, 4, p.year) && skipBlanks(text, pos);
    }
    // A day read without a following dot has already moved pos, so going back lets the year be
    // read from the first digit.
    pos = start;
    return readNumber(text, pos, 4, 4, p.year) && expect(text, pos, '-') &&
           readNumber(text, pos, 1, 2, p.month) && expect(text, pos, '-') &&
           readNumber(text, pos, 1, 2, p.day) && (expect(text, pos, 'T') || skipBlanks(text, pos));
}

// H:MM[:SS[.f]] up to the end of the text.
bool readTime(std::string_view text, std::size_t& pos, DateParts& p) {
    if (!readNumber(text, pos, 1, 2, p.hour) || !expect(text, pos, ':') ||
        !readNumber(text, pos, 2, 2, p.minute)) {
        return false;
    }
    if (expect(text, pos, ':')) {
        if (!readNumber(text, pos, 2, 2, p.second)) {
            return false;
        }
        if (expect(text, pos, '.')) {
            const std::size_t digits = pos;
            int ignored = 0;
            // The value is discarded; the fraction is kept as text, so ".050" stays ".050" with
            // its zeros.
            if (!readNumber(text, pos, 1, 6, ignored)) {
                return false;
            }
            // A view into the caller's datum, used only before isoEventDate returns.
            p.fraction = text.substr(digits, pos - digits);
        }
    }
    // Seconds stay 0 when absent. Hour 24, minute 60 or anything after the time, such as a zone,
    // makes the whole text fail.
    return pos == text.size() && p.hour <= 23 && p.minute <= 59 && p.second <= 59;
}

// Appends value with exactly width digits (it never has more here).
void appendDigits(std::string& out, int value, int width) {
    // Four characters suffice: the widths are 2 or 4, and readNumber limited every field to that
    // many digits.
    char digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

std::optional<std::string> isoEventDate(std::string_view datum) {
    std::size_t first = 0;
    skipBlanks(datum, first);
    std::size_t end = datum.size();
    while (end > first && isBlank(datum[end - 1])) {
        --end;
    }
    const std::string_view text = datum.substr(first, end - first);
    DateParts p;
    std::size_t pos = 0;
    if (!readDate(text, pos, p) || !readTime(text, pos, p) ||
        !isCalendarDay(p.year, p.month, p.day)) {
        return std::nullopt;
    }
    std::string iso;
    // 19 characters for the fixed part, plus the point and the fraction.
    iso.reserve(19 + 1 + p.fraction.size());
    appendDigits(iso, p.year, 4);
    iso += '-';
    appendDigits(iso, p.month, 2);
    iso += '-';
    appendDigits(iso, p.day, 2);
    iso += ' ';
    appendDigits(iso, p.hour, 2);
    iso += ':';
    appendDigits(iso, p.minute, 2);
    iso += ':';
    appendDigits(iso, p.second, 2);
    if (!p.fraction.empty()) {
        iso += '.';
        iso.append(p.fraction);
    }
    return iso;
}

std::string normaliseEventDate(std::string_view datum) {
    std::optional<std::string> iso = isoEventDate(datum);
    return iso ? std::move(*iso) : std::string(datum);
}

}  // namespace ixan
