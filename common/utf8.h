#pragma once
// Reading UTF-8 one character at a time.

#include <cstddef>
#include <string_view>

namespace ixan {

inline constexpr char32_t kUtf8Replacement = 0xFFFD;

// The character at `pos`, moving `pos` past it. Each maximal ill-formed subsequence
// (invalid lead or continuation byte, overlong form, surrogate, value above U+10FFFF,
// cut-off sequence) gives one U+FFFD and is skipped as a whole.
// REQUIRES: pos < text.size().
char32_t decodeUtf8(std::string_view text, std::size_t& pos);

}  // namespace ixan
