/*
 * Converts between the UTF-8 used inside the system and the Windows-1252 bytes that devices may
 * send or expect. In deviceTextToUtf8, isValidUtf8 decides for each LF-ended line whether the
 * bytes pass through unchanged or are read again byte by byte through windows1252CodePoint and
 * encodeUtf8. utf8ToWindows1252 works the other way: it validates first, then decodes each
 * sequence and maps it back to one byte, or gives up on the whole text. kWindows1252High is the
 * one table both directions share; only 0x80 to 0x9F differ from Latin-1, so every other byte is
 * its own code point.
 */
#include "polling/text_encoding.h"

#include <algorithm>
#include <array>

namespace ixan {

namespace {

// 0x80 to 0x9F; the rest of Windows-1252 equals Latin-1.
constexpr std::array<char32_t, 32> kWindows1252High = {
    U'\u20AC',
    kReplacementCharacter,
    U'\u201A',
    U'\u0192',
    U'\u201E',
    U'\u2026',
    U'\u2020',
    U'\u2021',
    U'\u02C6',
    U'\u2030',
    U'\u0160',
    U'\u2039',
    U'\u0152',
    kReplacementCharacter,
    U'\u017D',
    kReplacementCharacter,
    kReplacementCharacter,
    U'\u2018',
    U'\u2019',
    U'\u201C',
    U'\u201D',
    U'\u2022',
    U'\u2013',
    U'\u2014',
    U'\u02DC',
    U'\u2122',
    U'\u0161',
    U'\u203A',
    U'\u0153',
    kReplacementCharacter,
    U'\u017E',
    U'\u0178',
};

// Continuation bytes have the bit pattern 10xxxxxx, which covers 0x80 to 0xBF.
bool isContinuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

}  // namespace

// Walks the text one sequence at a time. The lead byte fixes the length and the allowed range of
// the second byte, and any later bytes only have to be continuations. Lead bytes 0x80 to 0xC1 and
// 0xF5 to 0xFF fall into the final else and are rejected at once; 0xC0 and 0xC1 could only start
// overlong two-byte forms.
bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80U) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Overlong, surrogate and too-large forms differ from valid ones only in the second byte.
        // For example, after E0 the second byte must be A0..BF, because E0 80..9F would encode a
        // value below U+0800.
        unsigned char low = 0x80U;  // allowed range of the second byte
        unsigned char high = 0xBFU;
        if (lead >= 0xC2U && lead <= 0xDFU) {
            length = 2;
        } else if (lead >= 0xE0U && lead <= 0xEFU) {
            length = 3;
            if (lead == 0xE0U) {
                low = 0xA0U;  // overlong
            } else if (lead == 0xEDU) {
                high = 0x9FU;  // surrogates
            }
        } else if (lead >= 0xF0U && lead <= 0xF4U) {
            length = 4;
            if (lead == 0xF0U) {
                low = 0x90U;  // overlong
            } else if (lead == 0xF4U) {
                high = 0x8FU;  // above U+10FFFF
            }
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid. This check also keeps the reads of
        // bytes[i + 1] and the bytes after it inside the view.
        if (n - i < length) {
            return false;
        }
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (!isContinuation(static_cast<unsigned char>(bytes[i + k]))) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Bytes 0x80 to 0x9F are looked up in the table, and the undefined ones give the replacement
// character. Every other byte equals its code point; for example, 0xFC gives U+00FC.
char32_t windows1252CodePoint(unsigned char value) {
    if (value >= 0x80U && value <= 0x9FU) {
        return kWindows1252High[value - 0x80U];
    }
    return value;
}

// Non-scalar values are first replaced by U+FFFD. Example: U+00FC is below 0x800, so it takes two
// bytes: 0xC0|(0xFC>>6) = 0xC3 and 0x80|(0xFC&0x3F) = 0xBC.
std::size_t encodeUtf8(char32_t codePoint, char* out) {
    if (codePoint > 0x10FFFFU || (codePoint >= 0xD800U && codePoint <= 0xDFFFU)) {
        codePoint = kReplacementCharacter;
    }
    if (codePoint < 0x80U) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800U) {
        out[0] = static_cast<char>(0xC0U | (codePoint >> 6));
        out[1] = static_cast<char>(0x80U | (codePoint & 0x3FU));
        return 2;
    }
    if (codePoint < 0x10000U) {
        out[0] = static_cast<char>(0xE0U | (codePoint >> 12));
        out[1] = static_cast<char>(0x80U | ((codePoint >> 6) & 0x3FU));
        out[2] = static_cast<char>(0x80U | (codePoint & 0x3FU));
        return 3;
    }
    // Only values from 0x10000 to 0x10FFFF reach this point, so codePoint >> 18 is at most 4 and
    // fits beside 0xF0.
    out[0] = static_cast<char>(0xF0U | (codePoint >> 18));
    out[1] = static_cast<char>(0x80U | ((codePoint >> 12) & 0x3FU));
    out[2] = static_cast<char>(0x80U | ((codePoint >> 6) & 0x3FU));
    out[3] = static_cast<char>(0x80U | (codePoint & 0x3FU));
    return 4;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    char bytes[4];
    out.append(bytes, encodeUtf8(codePoint, bytes));
}

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Each input byte gives one to three output bytes; the extra eighth is only a starting guess
    // for the size.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        appendUtf8(out, windows1252CodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

// Splits after each LF, keeping the LF with its line, and converts every line on its own; text
// after the last LF counts as a line too. LF never occurs inside a multibyte sequence, so a split
// cannot cut a valid sequence. A lead byte directly before LF does make its line invalid, so that
// whole line is read as Windows-1252.
std::string deviceTextToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        const std::size_t length = feed == std::string_view::npos ? bytes.size() : feed + 1;
        const std::string_view line = bytes.substr(0, length);
        if (isValidUtf8(line)) {
            out.append(line);
        } else {
            out += windows1252ToUtf8(line);
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::optional<std::string> utf8ToWindows1252(std::string_view text) {
    // Validating first lets the loop below trust each lead byte and read its continuation bytes
    // without further checks.
    if (!isValidUtf8(text)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t codePoint = lead;
        if (lead >= 0xF0U) {
            length = 4;
            codePoint = lead & 0x07U;
        } else if (lead >= 0xE0U) {
            length = 3;
            codePoint = lead & 0x0FU;
        } else if (lead >= 0xC0U) {
            length = 2;
            codePoint = lead & 0x1FU;
        }
        for (std::size_t k = 1; k < length; ++k) {
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
        }
        i += length;
        // ASCII and U+00A0..U+00FF map to the byte of the same value. U+0080..U+009F fall through
        // to the table lookup, where they are not found, so they fail.
        if (codePoint < 0x80U || (codePoint >= 0xA0U && codePoint <= 0xFFU)) {
            out += static_cast<char>(codePoint);
            continue;
        }
        const auto* found = std::find(kWindows1252High.begin(), kWindows1252High.end(), codePoint);
        // U+FFFD is in the table for the undefined bytes, so find would locate it; it is rejected
        // here because it stands for no byte. Any character without a byte fails the whole text.
        if (codePoint == kReplacementCharacter || found == kWindows1252High.end()) {
            return std::nullopt;
        }
        // The table index gives the byte; for example, U+20AC at index 0 becomes 0x80.
        out += static_cast<char>(0x80U + (found - kWindows1252High.begin()));
    }
    return out;
}

}  // namespace ixan
