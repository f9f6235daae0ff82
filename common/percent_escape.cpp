/*
 * Converts hexadecimal digits to values and single bytes to "%XX" escapes.
 */
#include "common/percent_escape.h"

namespace ixan {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void appendPercentEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    // The high nibble comes first, so byte 0x0A gives "%0A".
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0FU];
}

}  // namespace ixan
