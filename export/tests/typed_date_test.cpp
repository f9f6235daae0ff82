#include "export/typed_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ixan::exporttool {
namespace {

std::string shown(const std::optional<ExportDate>& date) {
    return date ? formatGermanDate(*date) : std::string("refused");
}

// Dates as German operators type them land on the day they mean; anything else is
// refused, never turned into another day. The current year is 2026.
TEST(TypedDate, GermanFormsLandOnTheDayMeant) {
    const struct {
        const char* typed;
        const char* expected;  // TT.MM.JJJJ or "refused"
    } cases[] = {
        // day, month and year with dots
        {"01.03.2024", "01.03.2024"},
        {"1.3.2024", "01.03.2024"},
        {"31.12.1999", "31.12.1999"},
        {" 01.03.2024 ", "01.03.2024"},
        // two-digit years: 00 to 29 are 20xx, 30 to 99 are 19xx
        {"01.03.24", "01.03.2024"},
        {"1.3.24", "01.03.2024"},
        {"01.03.29", "01.03.2029"},
        {"01.03.30", "01.03.1930"},
        // day and month only: the current year
        {"01.03.", "01.03.2026"},
        {"1.3", "01.03.2026"},
        // digits without separators
        {"01032024", "01.03.2024"},
        {"010324", "01.03.2024"},
        // the ISO form the headless command uses
        {"2024-03-01", "01.03.2024"},
        // days that do not exist
        {"31.02.2024", "refused"},
        {"29.02.2023", "refused"},
        {"29.02.2024", "29.02.2024"},
        {"00.03.2024", "refused"},
        {"01.13.2024", "refused"},
        {"01.03.0000", "refused"},
        // forms that leave the day unclear
        {"1032024", "refused"},
        {"0103", "refused"},
        {"01.03.202", "refused"},
        {"001.03.2024", "refused"},
        {"01..2024", "refused"},
        {"01.03.2024.", "refused"},
        {"1.3.2024.5", "refused"},
        {"2024-3-1", "refused"},
        {"03/01/2024", "refused"},
        {"", "refused"},
        {"heute", "refused"},
        {"01.03.2024x", "refused"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(parseTypedDate(c.typed, 2026)), c.expected) << "typed '" << c.typed << "'";
    }
}

}  // namespace
}  // namespace ixan::exporttool
