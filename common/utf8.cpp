/*
 * Decodes one UTF-8 character. The lead byte sets how many continuation bytes follow, and for some
 * leads it also narrows the range allowed for the first continuation byte. Six bits from each
 * continuation byte are then shifted into the value.
 */
#include "common/utf8.h"

namespace ixan {
namespace {

bool isContinuation(unsigned char byte) {
    // Continuation bytes have the bit form 10xxxxxx.
    return (byte & 0xC0) == 0x80;
}

}  // namespace

char32_t decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    ++pos;
    if (lead < 0x80) {
        return lead;
    }
    std::size_t need = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 would only give overlong two-byte forms, so they fall to the replacement branch,
    // as does F5 and above.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;  // no overlong forms
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        return kUtf8Replacement;
    }
    for (std::size_t i = 0; i < need; ++i) {
        // A cut-off sequence leaves pos at text.size(), past the bytes already taken.
        if (pos >= text.size()) {
            return kUtf8Replacement;
        }
        const auto byte = static_cast<unsigned char>(text[pos]);
        const bool inRange = i == 0 ? (byte >= low && byte <= high) : isContinuation(byte);
        if (!inRange) {
            // The byte that fails the check is not consumed, so the next call starts on it.
            return kUtf8Replacement;
        }
        // Example: E2 82 AC starts with 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) |
        // 0x2C = 0x20AC.
        value = (value << 6) | (byte & 0x3F);
        ++pos;
    }
    return value;
}

}  // namespace ixan
