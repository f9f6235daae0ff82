/*
 * Table tests for the configuration reader's text helpers. parseConfigLine splits a line into key,
 * value and header flag. trimmed strips a given character set from both ends. parseNumber reads an
 * optional sign and leading digits into an optional 32-bit number.
 */
#include <gtest/gtest.h>

#include "common/config.h"
#include "common/trim.h"

namespace ixan {
namespace {

struct LineCase {
    const char* line;
    const char* key;
    const char* value;
    bool isSection;
};

TEST(ParseConfigLine, SplitsTrimsAndRecognisesHeaders) {
    // As the cases expect, the key ends at the first "=" and every later "=" is dropped from the
    // value, so pass=x=y gives xy. A bracketed key makes a header, even with a value after it, and
    // the blanks inside the brackets stay. A "#" starts a comment only in column one; after blanks
    // it becomes part of the key.
    const LineCase cases[] = {
        // plain keys; every "=" is dropped
        {"host=10.0.0.7", "host", "10.0.0.7", false},
        {"host = 10.0.0.7", "host", "10.0.0.7", false},
        {"pass=x=y", "pass", "xy", false},
        {"pass==", "pass", "", false},
        {"novalue", "novalue", "", false},
        {"=value", "", "value", false},
        {"", "", "", false},
        // only blanks are trimmed, tabs stay
        {"host\t= 10.0.0.7", "host\t", "10.0.0.7", false},
        {"  key  =  value\t ", "key", "value\t", false},
        // comments only in the first column
        {"# note=1", "", "", false},
        {"#", "", "", false},
        {"  # note", "# note", "", false},
        // headers
        {"[Global]", "Global", "", true},
        {"[ Global ]", " Global ", "", true},
        {"  [10.0.0.5]  ", "10.0.0.5", "", true},
        {"[10.0.0.5]=x", "10.0.0.5", "x", true},
        {"[]", "", "", true},
        {"[", "[", "", false},
        {"[abc", "[abc", "", false},
        {"abc]", "abc]", "", false},
        {"[a]b", "[a]b", "", false},
    };
    // Each field is checked on its own with the line in the message, so one case can report
    // several mismatches.
    for (const LineCase& c : cases) {
        const ConfigLine got = parseConfigLine(c.line);
        EXPECT_EQ(got.key, c.key) << "line '" << c.line << "'";
        EXPECT_EQ(got.value, c.value) << "line '" << c.line << "'";
        EXPECT_EQ(got.isSection, c.isSection) << "line '" << c.line << "'";
    }
}

TEST(Trimmed, RemovesOnlyTheGivenCharactersAtBothEnds) {
    struct Case {
        std::string_view in;
        std::string_view characters;
        std::string_view want;
    };
    // kBlanks strips only spaces and kBlanksAndTabs adds tabs. kWhiteSpace also removes line ends,
    // vertical tabs and form feeds, as the last cases show.
    const Case cases[] = {
        {"", kBlanks, ""},
        {"   ", kBlanks, ""},
        {" a b ", kBlanks, "a b"},
        {"\ta\t", kBlanks, "\ta\t"},
        {"x", kBlanks, "x"},
        {" \ta \t", kBlanksAndTabs, "a"},
        {"\r\n a\v\f", kWhiteSpace, "a"},
        {"\r\n", kBlanksAndTabs, "\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmed(c.in, c.characters), c.want)
            << "input '" << c.in << "' characters '" << c.characters << "'";
    }
}

TEST(ParseNumber, ReadsSignAndLeadingDigitsOnly) {
    // Leading blanks and tabs are skipped and reading stops at the first non-digit, so 0x50 gives
    // 0. No digit at all, or a value outside the int32 range, gives nullopt, so callers keep their
    // old value.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"8080", 8080},
        {"+81", 81},
        {"-5", -5},
        {"80abc", 80},
        {"  42", 42},
        {"\t7", 7},
        {"0x50", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        // not a number: the caller keeps what it had
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"+", std::nullopt},
        {"- 5", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(parseNumber(text), want) << "input '" << text << "'";
    }
}

}  // namespace
}  // namespace ixan
