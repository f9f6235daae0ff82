/*
 * Reads a date typed by an operator and prints one back. parseTypedDate trims blanks and tabs,
 * then picks one reader by what the text holds: any dot goes to dotted, else a hyphen to iso, else
 * an all-digit text to digitsOnly. Each reader checks field lengths, maps years through typedYear
 * and hands the numbers to checked, which refuses a day isValidDate rejects. formatGermanDate
 * gives the TT.MM.JJJJ form.
 */
#include "export/typed_date.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/trim.h"

namespace ixan::exporttool {
namespace {

bool allDigits(std::string_view text) {
    // An empty field is not a number, which refuses "01..2024" and an empty input.
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Callers pass only checked digit runs of two or four characters, so the int cannot overflow.
int number(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// A year as typed: four digits as they stand, two digits in the window 1930 to 2029.
std::optional<int> typedYear(std::string_view digits) {
    if (digits.size() == 4) {
        return number(digits);
    }
    if (digits.size() == 2) {
        const int yy = number(digits);
        // "29" gives 2029 and "30" gives 1930; a three-digit year such as "202" gets nullopt.
        return yy < 30 ? 2000 + yy : 1900 + yy;
    }
    return std::nullopt;
}

std::optional<ExportDate> checked(int year, int month, int day) {
    const ExportDate date{year, month, day};
    if (!isValidDate(date)) {
        return std::nullopt;
    }
    return date;
}

// Empty fields are kept, one more part than separators: "01..2024" gives {"01","","2024"} and
// "01.03." gives {"01","03",""}.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

std::optional<ExportDate> dotted(std::string_view text, int currentYear) {
    std::vector<std::string_view> parts = split(text, '.');
    // Only a trailing empty third field is dropped; "01.03.2024." has four parts and is refused
    // below.
    if (parts.size() == 3 && parts[2].empty()) {
        parts.pop_back();  // "1.3." names day and month only
    }
    if (parts.size() < 2 || parts.size() > 3) {
        return std::nullopt;
    }
    const std::string_view day = parts[0];
    const std::string_view month = parts[1];
    // A three-digit day such as "001" is refused rather than read as 1.
    if (!allDigits(day) || !allDigits(month) || day.size() > 2 || month.size() > 2) {
        return std::nullopt;
    }
    // With only day and month, the year is the caller's current year.
    int year = currentYear;
    if (parts.size() == 3) {
        if (!allDigits(parts[2])) {
            return std::nullopt;
        }
        const std::optional<int> typed = typedYear(parts[2]);
        if (!typed) {
            return std::nullopt;
        }
        year = *typed;
    }
    return checked(year, number(month), number(day));
}

std::optional<ExportDate> iso(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, '-');
    // Exactly 4-2-2 digits are required, so "2024-3-1" is refused; a text with dots never gets
    // here, as dotted is tried first.
    if (parts.size() != 3 || parts[0].size() != 4 || parts[1].size() != 2 || parts[2].size() != 2 ||
        !allDigits(parts[0]) || !allDigits(parts[1]) || !allDigits(parts[2])) {
        return std::nullopt;
    }
    return checked(number(parts[0]), number(parts[1]), number(parts[2]));
}

std::optional<ExportDate> digitsOnly(std::string_view text) {
    if (text.size() != 6 && text.size() != 8) {
        return std::nullopt;  // other lengths leave day and month ambiguous
    }
    // Length 6 leaves a two-digit year and 8 a four-digit one, so typedYear always has a value
    // here; "010324" gives day 01, month 03, year 2024.
    const std::optional<int> year = typedYear(text.substr(4));
    return checked(*year, number(text.substr(2, 2)), number(text.substr(0, 2)));
}

}  // namespace

std::optional<ExportDate> parseTypedDate(std::string_view text, int currentYear) {
    text = trimmed(text, kBlanksAndTabs);
    if (text.find('.') != std::string_view::npos) {
        return dotted(text, currentYear);
    }
    if (text.find('-') != std::string_view::npos) {
        return iso(text);
    }
    if (allDigits(text)) {
        return digitsOnly(text);
    }
    // Texts like "heute" or "03/01/2024" fall through every reader.
    return std::nullopt;
}

std::string formatGermanDate(const ExportDate& date) {
    char text[16];
    // Ten characters for a four-digit year fit the buffer with room to spare.
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day, date.month, date.year);
    return text;
}

}  // namespace ixan::exporttool
