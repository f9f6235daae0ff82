#include "events/event_date.h"

#include <gtest/gtest.h>

namespace ixan {
namespace {

struct DateCase {
    const char* written;   // as the device wrote it
    const char* expected;  // stored; nullptr: no known form, stored as written
};

const DateCase kDates[] = {
    // the device's own form, with and without seconds
    {"05.03.2007 07:05:09", "2007-03-05 07:05:09"},
    {"05.03.2007 07:05", "2007-03-05 07:05:00"},
    // one-digit day, month and hour
    {"5.3.2007 7:05:09", "2007-03-05 07:05:09"},
    {"5.03.2007 07:05", "2007-03-05 07:05:00"},
    {"05.3.2007 0:00", "2007-03-05 00:00:00"},
    // ISO forms
    {"2007-03-05 07:05:09", "2007-03-05 07:05:09"},
    {"2007-03-05T23:59", "2007-03-05 23:59:00"},
    {"2007-3-5 7:05", "2007-03-05 07:05:00"},
    // blanks and tabs around the date (the record format keeps them) and between its parts
    {"05.03.2007 07:05:09 ", "2007-03-05 07:05:09"},
    {" 05.03.2007 07:05:09", "2007-03-05 07:05:09"},
    {"\t05.03.2007  07:05\t ", "2007-03-05 07:05:00"},
    {" 2007-03-05T07:05:09 ", "2007-03-05 07:05:09"},
    // fractions of a second are kept as written: two events may differ only there
    {"05.03.2007 07:05:09.5", "2007-03-05 07:05:09.5"},
    {"05.03.2007 07:05:09.123", "2007-03-05 07:05:09.123"},
    {"2007-03-05T07:05:09.120 ", "2007-03-05 07:05:09.120"},
    {"05.03.2007 23:59:59.999999", "2007-03-05 23:59:59.999999"},
    // calendar and clock limits
    {"29.02.2008 00:00:00", "2008-02-29 00:00:00"},
    {"29.02.2000 00:00:00", "2000-02-29 00:00:00"},
    {"31.12.1999 23:59:59", "1999-12-31 23:59:59"},
    // no known form: stored as written
    {"29.02.2007 00:00:00", nullptr},
    {"29.02.1900 00:00:00", nullptr},
    {"31.04.2007 10:00:00", nullptr},
    {"05.03.2007 24:00:00", nullptr},
    {"05.03.2007 07:60", nullptr},
    {"05.03.2007 07:05:60", nullptr},
    {"05.13.2007 07:05", nullptr},
    {"00.03.2007 07:05", nullptr},
    {"05.03.2007", nullptr},
    {"05.03.2007 7", nullptr},
    {"05.03.2007 07:5", nullptr},
    {"05.03.2007 07:05:9", nullptr},
    {"05.03.07 07:05", nullptr},
    {"005.03.2007 07:05", nullptr},
    {"05.03.20071 07:05", nullptr},
    {"05.03.2007 007:05", nullptr},
    {"05.03.200707:05", nullptr},
    {"05.03.2007 07:05:09.", nullptr},
    {"05.03.2007 07:05:09.1234567", nullptr},
    {"05.03.2007 07:05.5", nullptr},
    {"05.03.2007 07:05:09,5", nullptr},
    {"05.03.2007 07:05:09 Uhr", nullptr},
    {"05/03/2007 07:05", nullptr},
    {"2007-13-01 00:00", nullptr},
    {"2007-03-05X07:05", nullptr},
    {"2007-03-05T 07:05", nullptr},
    {"0000-03-05 07:05", nullptr},
    {"gestern", nullptr},
    {"", nullptr},
    {"   ", nullptr},
};

TEST(EventDate, KnownFormsBecomeIsoAndEverythingElseStaysAsWritten) {
    for (const DateCase& c : kDates) {
        const std::optional<std::string> iso = isoEventDate(c.written);
        const std::string expected = c.expected ? c.expected : c.written;
        EXPECT_EQ(iso.has_value(), c.expected != nullptr)
            << "date '" << c.written << "' gave " << iso.value_or("<no known form>");
        EXPECT_EQ(normaliseEventDate(c.written), expected) << "date '" << c.written << "'";
    }
}

// A stored date sorts with the export's day bounds: the last second of a day, fractions
// included, lies inside the day, the first moment of the next day outside.
TEST(EventDate, StoredDatesSortIntoTheirDay) {
    const std::string from = "2007-03-05 00:00:00";
    const std::string to = "2007-03-05 23:59:59.999999";  // the bound "<=#03/05/2007 23:59:59#"
    const std::pair<const char*, bool> cases[] = {
        {"5.3.2007 0:00", true},          {"05.03.2007 23:59:59", true},
        {"05.03.2007 23:59:59.5 ", true}, {"05.03.2007 23:59:59.999999", true},
        {"06.03.2007 0:00", false},       {"04.03.2007 23:59:59.9", false},
    };
    for (const auto& [written, inside] : cases) {
        const std::string stored = normaliseEventDate(written);
        EXPECT_EQ(stored >= from && stored <= to, inside) << "'" << written << "' as " << stored;
    }
}

}  // namespace
}  // namespace ixan
