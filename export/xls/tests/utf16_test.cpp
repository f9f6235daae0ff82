/*
 * Tests utf8ToUtf16 on well-formed, ill-formed and truncated input and against a unit limit,
 * checking both the units produced and the completeness flag. Each case also checks that
 * utf16Length matches a conversion with no limit. A second test converts every byte prefix of one
 * text.
 */
#include "export/xls/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace ixan {
namespace {

// Shows units as hex so that failures are readable: u"ab" gives "0061 0062 ". The 8-byte buffer
// holds "FFFF " and its null.
std::string hex(const std::u16string& units) {
    std::string text;
    char buffer[8];
    for (char16_t unit : units) {
        std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(unit));
        text += buffer;
    }
    return text;
}

struct ConversionCase {
    const char* label;
    std::string input;
    // The limit is in UTF-16 units; `complete` is false when the text had to be cut to fit it.
    std::size_t maxUnits;
    std::u16string expected;
    bool complete;
};

TEST(Utf8ToUtf16, ConvertsAndReplacesIllFormedSequences) {
    const std::vector<ConversionCase> cases = {
        // Well-formed text of one to four bytes per character.
        {"ASCII", "Tor 1", 100, u"Tor 1", true},
        {"umlaut", "T\xC3\xBCr", 100, u"T\u00FCr", true},
        {"euro", "\xE2\x82\xAC", 100, u"\u20AC", true},
        {"beyond the BMP", "\xF0\x9F\x98\x80", 100, u"\xD83D\xDE00", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", 100, u"\xDBFF\xDFFF", true},
        {"empty", "", 100, u"", true},
        // One U+FFFD per maximal ill-formed subsequence.
        {"lone continuation byte", "a\x80z", 100, u"a\uFFFDz", true},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF", 100, u"\uFFFD\uFFFD\uFFFD\uFFFD", true},
        {"overlong two bytes", "\xC0\xAF", 100, u"\uFFFD\uFFFD", true},
        {"overlong three bytes", "\xE0\x80\xAF", 100, u"\uFFFD\uFFFD\uFFFD", true},
        {"surrogate", "\xED\xA0\x80", 100, u"\uFFFD\uFFFD\uFFFD", true},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 100, u"\uFFFD\uFFFD\uFFFD\uFFFD", true},
        {"truncated three-byte sequence", "\xE2\x82z", 100, u"\uFFFDz", true},
        {"truncated at the end", "ab\xF0\x9F\x98", 100, u"ab\uFFFD", true},
        {"NUL kept", std::string("a\0b", 3), 100, std::u16string(u"a\0b", 3), true},
        // Cut at the unit limit, never inside a surrogate pair.
        {"cut", "abcdef", 4, u"abcd", false},
        {"exactly at the limit", "abcd", 4, u"abcd", true},
        {"pair does not fit", "abc\xF0\x9F\x98\x80", 4, u"abc", false},
        {"pair fits exactly", "ab\xF0\x9F\x98\x80", 4, u"ab\xD83D\xDE00", true},
        {"limit zero", "a", 0, u"", false},
    };
    for (const ConversionCase& c : cases) {
        // out starts non-empty: comparing all of it checks that the conversion replaces earlier
        // content.
        std::u16string out = u"stale";
        const bool complete = utf8ToUtf16(c.input, c.maxUnits, out);
        EXPECT_EQ(hex(out), hex(c.expected)) << c.label;
        EXPECT_EQ(complete, c.complete) << c.label;
        std::u16string whole;
        // No byte yields more than one unit, so this limit never cuts; the +1 keeps it above zero
        // for empty input.
        utf8ToUtf16(c.input, c.input.size() * 2 + 1, whole);
        EXPECT_EQ(utf16Length(c.input), whole.size()) << c.label;
    }
}

// Every prefix of a text converts without reading past its end.
TEST(Utf8ToUtf16, EveryPrefixConverts) {
    const std::string text =
        "T\xC3\xBCr \xE2\x82\xAC \xF0\x9F\x98\x80 \xC5\x81\xC3\xB3"
        "d\xC5\xBA";
    // Every byte length is tried, so prefixes end inside multi-byte sequences.
    for (std::size_t length = 0; length <= text.size(); ++length) {
        std::u16string out;
        // A truncated tail turns into replacement units, so each prefix converts completely, with
        // at most one unit per byte.
        EXPECT_TRUE(utf8ToUtf16(std::string_view(text).substr(0, length), 1000, out)) << length;
        EXPECT_LE(out.size(), length) << length;
    }
}

}  // namespace
}  // namespace ixan
