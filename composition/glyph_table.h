#pragma once

#include <optional>
#include <span>
#include <string_view>

// The fixed table of decorative look-alikes. Glyph strings are written in the keystroke notation,
// so special characters appear in their brace forms ("{+}"); the table itself never interprets
// them.
class GlyphTable {
 public:
  struct Row {
    char16_t key;
    std::u16string_view glyphs;
  };

  static std::span<const Row> rows();

  // The glyph string whose key is the whole text, compared exactly; nothing for any other text.
  static std::optional<std::u16string_view> lookup(std::u16string_view text);
};
