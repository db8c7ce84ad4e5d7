/*
 * Maps one typed character to its glyph string by a linear search through a constant array. The
 * rows view string literals, so what rows() and lookup() hand out stays valid for the whole run. A
 * result can be longer than its key: 'H' gives the seven characters {)}-{(}, so a caller with a
 * length limit has to measure it, as handleText1Change does.
 */
#include "glyph_table.h"

#include <algorithm>
#include <array>

namespace {

// The size must be kept equal to the number of rows. One row too many does not compile, but one
// too few does, and leaves a row with key 0 and no glyphs at the end.
constexpr std::array<GlyphTable::Row, 91> kRows{{
    // lower-case letters
    {u'a', u"\u00E5"},
    {u'b', u"\u00FE"},
    {u'c', u"\u00A2"},
    {u'd', u"\u00F0"},
    {u'e', u"\u00E8"},
    {u'f', u"\u0192"},
    {u'g', u"g"},
    {u'h', u"|-|"},
    {u'i', u"\u00EE"},
    {u'j', u"j"},
    {u'k', u"|<"},
    {u'l', u"|"},
    {u'm', u"|V|"},
    {u'n', u"\u00F1"},
    {u'o', u"O"},
    {u'p', u"\u00DE"},
    {u'q', u"q"},
    {u'r', u"\u00AE"},
    {u's', u"S"},
    {u't', u"\u2020"},
    {u'u', u"\u00FB"},
    {u'v', u"\\/"},
    {u'w', u"vv"},
    {u'x', u"X"},
    {u'y', u"\u00FD"},
    {u'z', u"z"},
    // space, exclamation mark and digits
    {u' ', u" "},
    {u'!', u"\u00A1"},
    {u'1', u"1"},
    {u'2', u"2"},
    {u'3', u"3"},
    {u'4', u"4"},
    {u'5', u"5"},
    {u'6', u"6"},
    {u'7', u"7"},
    {u'8', u"8"},
    {u'9', u"9"},
    {u'0', u"0"},
    // upper-case letters
    {u'A', u"\u00C5"},
    {u'B', u"\u00DF"},
    {u'C', u"\u00C7"},
    {u'D', u"\u00D0"},
    {u'E', u"\u00CA"},
    {u'F', u"\u00ABF\u00BB"},
    {u'G', u"G"},
    {u'H', u"{)}-{(}"},
    {u'I', u"\u2021"},
    {u'J', u"J"},
    {u'K', u"{]}<"},
    {u'L', u"\u00A3"},
    {u'M', u"{(}V{)}"},
    {u'N', u"{]}\\{[}"},
    {u'O', u"\u00D5"},
    {u'P', u"\u00B6"},
    {u'Q', u"`Q"},
    {u'R', u"\u00B0R\u00B0"},
    {u'S', u"\u00A7"},
    {u'T', u"T"},
    {u'U', u"\u00DA"},
    {u'V', u"\\/"},
    {u'W', u"\\X/"},
    {u'X', u"><"},
    {u'Y', u"\u00A5"},
    {u'Z', u"Z"},
    // symbols
    {u'~', u"{~}"},
    {u'`', u"`"},
    {u'@', u"\u00E4"},
    {u'#', u"#"},
    {u'$', u"$"},
    {u'%', u"{%}"},
    {u'^', u"{^}"},
    {u'&', u"&"},
    {u'*', u"*"},
    {u'(', u"{(}"},
    {u')', u"{)}"},
    {u'-', u"-"},
    {u'+', u"{+}"},
    {u'=', u"="},
    {u'[', u"{[}"},
    {u']', u"{]}"},
    {u'{', u"{{}"},
    {u'}', u"{}}"},
    {u':', u":"},
    {u';', u";"},
    {u'\'', u"'"},
    {u',', u","},
    {u'.', u"."},
    {u'<', u"<"},
    {u'>', u">"},
    {u'?', u"\u00BF"},
    // The underscore keeps itself: this row is found before any erase action could be.
    {u'_', u"_"},
}};

}  // namespace

std::span<const GlyphTable::Row> GlyphTable::rows() { return kRows; }

std::optional<std::u16string_view> GlyphTable::lookup(std::u16string_view text) {
  // This also ends the nested call in handleText1Change, where Text1 has just been emptied.
  if (text.size() != 1) return std::nullopt;
  // Only the keys are compared, and case counts: 'a' gives U+00E5 and 'A' gives U+00C5. A
  // character without a row, such as '/', gives nothing.
  const auto row = std::ranges::find(kRows, text.front(), &Row::key);
  if (row == kRows.end()) return std::nullopt;
  return row->glyphs;
}
