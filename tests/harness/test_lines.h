#pragma once

#include <algorithm>
#include <random>
#include <string>

#include "glyph_table.h"
#include "key_string.h"
#include "text_encoding.h"

// Lines the delivery tests type, and the text each should arrive as.

// Every glyph string of the table, as one composed line.
inline KeyString allGlyphStrings() {
  KeyString line;
  for (const auto& row : GlyphTable::rows()) line += row.glyphs;
  return line;
}

// The characters a line types (its named keys left out), as UTF-8.
inline std::string typedText(const KeyString& line) {
  std::u16string typed;
  for (const KeyAction& action : readKeyString(line).actions)
    if (const auto* c = std::get_if<char32_t>(&action.key)) typed += toUtf16(*c);
  return toUtf8(typed);
}

// A long line drawn from the glyphs, letters, digits and astral characters, fixed by its seed.
inline std::u16string randomMix(std::size_t length, unsigned seed) {
  const std::u16string pool =
      u"åþ¢ðèƒîñÞ®†ûý¡ÅßÇÐÊ«»‡£Õ¶°§Ú¥ä¿ abcxyzABCXYZ0189|<>\\/`'\",.;:-=#$&*@?!_ÆØœŒ€";
  const std::u16string astral = u"😀𝄞𐍈🂡";
  std::mt19937 random(seed);
  std::u16string out;
  while (out.size() < length) {
    if (random() % 20 == 0) {
      const std::size_t pick = (random() % (astral.size() / 2)) * 2;
      out += astral.substr(pick, 2);
    } else {
      out += pool[random() % pool.size()];
    }
  }
  return out;
}

// "190 a, 1500 B, 1 ⏎" for the lines of the second-sender tests, which would fill pages.
inline std::string runsOf(const std::string& text) {
  std::string said;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.size(), text.find_first_not_of(text[at], at));
    if (!said.empty()) said += ", ";
    said += std::to_string(end - at) + " " + (text[at] == '\n' ? "⏎" : std::string(1, text[at]));
    at = end;
  }
  return said;
}
