/*
 * Converts UTF-8 through decodeUtf8 into UTF-16, counting or emitting two units, a surrogate pair,
 * for code points above U+FFFF and one unit otherwise.
 */
#include "export/xls/utf16.h"

#include <cstdint>

#include "common/utf8.h"

namespace ixan {

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        units += decodeUtf8(text, pos) > 0xFFFF ? 2 : 1;
    }
    return units;
}

bool utf8ToUtf16(std::string_view text, std::size_t maxUnits, std::u16string& out) {
    out.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = decodeUtf8(text, pos);
        const std::size_t units = cp > 0xFFFF ? 2 : 1;
        // Rewinds to the code point that does not fit, so the result is false: with maxUnits 3, ab
        // followed by U+1F600 keeps only ab, since the pair would make 4 units.
        if (out.size() + units > maxUnits) {
            pos = start;
            break;
        }
        if (units == 1) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return pos == text.size();
}

}  // namespace ixan
