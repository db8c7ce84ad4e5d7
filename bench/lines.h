#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The lines the benchmark types, and how what arrived is compared with them.

struct Line {
  std::string name;
  std::u32string text;
};

std::u16string fromCodePoints(std::u32string_view text);
std::string utf8(std::u32string_view text);

// The characters every glyph string types, in table order.
std::u32string allGlyphStrings();

// `length` characters drawn from those of the glyph line, the same on every run and library.
std::u32string randomGlyphCharacters(std::u32string_view glyphLine, std::size_t length);

// Distinct characters of the line that the us layout has no key for.
std::size_t distinctRemapped(std::u32string_view line);

// The edit distance: characters missing, extra or changed.
std::size_t countWrong(std::u32string_view expected, std::u32string_view received);

// The 1-based position of the first wrong character; none when the texts are equal.
std::optional<std::size_t> firstWrong(std::u32string_view expected, std::u32string_view received);
