#pragma once

#include <string>
#include <string_view>

#include "text_encoding.h"

// wchar_t is UTF-16 on Windows, so the core's texts pass to the wide APIs unit for unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring toWide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

inline std::u16string fromWide(std::wstring_view text) {
  return std::u16string(text.begin(), text.end());
}

// The window's texts and the core's messages are UTF-8.
inline std::wstring wideFromUtf8(std::string_view text) { return toWide(toUtf16(text)); }
