#include <gtest/gtest.h>

#include <string>

#include "export/xlsx_writer.h"

namespace ixan::exporttool {
namespace {

// What goes into a cell's XML: characters XML cannot carry and texts that read like an
// escape are escaped, invalid UTF-8 becomes U+FFFD, and a text is cut at the cell limit
// without splitting a character or an escape.
TEST(XlsxText, EscapesAndCutsAsAReaderExpects) {
    const std::string smile = "\xF0\x9F\x98\x80";
    const struct {
        const char* label;
        std::string text;
        std::string prepared;
        bool cut;
    } cases[] = {
        {"plain", "Tür Süd", "Tür Süd", false},
        {"tab, line feed, carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd", false},
        {"control characters",
         std::string("a\x01"
                     "b\0c",
                     5),
         "a_x0001_b_x0000_c", false},
        {"escape-like text", "_x0041_ and _X0041_", "_x005F_x0041_ and _X0041_", false},
        {"not an escape", "_x00G1_ _x41_ __x", "_x00G1_ _x41_ __x", false},
        {"noncharacters",
         "a\xEF\xBF\xBE"
         "b\xEF\xBF\xBF",
         "a_xFFFE_b_xFFFF_", false},
        {"invalid UTF-8",
         "a\xFF"
         "b\xC3",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD",
         false},
        {"non-BMP", "x" + smile, "x" + smile, false},
        {"exactly the limit", std::string(32767, 'a'), std::string(32767, 'a'), false},
        {"over the limit", std::string(40000, 'a'), std::string(32767, 'a'), true},
        {"pair across the limit", std::string(32766, 'a') + smile, std::string(32766, 'a'), true},
        {"escape across the limit", std::string(32762, 'a') + "\x01", std::string(32762, 'a'),
         true},
    };
    for (const auto& c : cases) {
        std::string out;
        const bool cut = prepareXlsxText(c.text, out);
        EXPECT_EQ(
            out.size() < 200 ? out : std::to_string(out.size()) + " bytes",
            c.prepared.size() < 200 ? c.prepared : std::to_string(c.prepared.size()) + " bytes")
            << c.label;
        EXPECT_EQ(out == c.prepared, true) << c.label;
        EXPECT_EQ(cut, c.cut) << c.label;
    }
}

}  // namespace
}  // namespace ixan::exporttool
