#pragma once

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
