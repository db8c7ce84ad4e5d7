#pragma once

#include <string>
#include <string_view>

// UTF-16 to UTF-8, for messages; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string toUtf16(std::string_view text);
