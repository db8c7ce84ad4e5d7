#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-16 to UTF-8, for messages; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string toUtf16(std::string_view text);

// UTF-8 to UTF-16 for text that must arrive exactly as it was written: none when any of it is not
// well-formed UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate, beyond
// U+10FFFF), with the offset of the first byte that is not in `badByte`.
std::optional<std::u16string> toUtf16Exactly(std::string_view text, std::size_t& badByte);

// One code point as UTF-16 (a surrogate pair above U+FFFF).
std::u16string toUtf16(char32_t codePoint);

// UTF-16 to code points, a surrogate pair becoming one; a lone surrogate is kept as its own value,
// for callers that must report it.
std::u32string toCodePoints(std::u16string_view text);
