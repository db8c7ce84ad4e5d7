/*
 * Compares the glyph table with a second, hand-written copy and checks that the two forms of each
 * row agree. The rows are matched by position as well as content, so a change to the table must be
 * made in kExpected at the same place. The glyph strings are in key notation, so they are also
 * read back through readKeyString and written again with writeKeyString, which ties the table to
 * the rules of that notation.
 */
#include "glyph_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "key_string.h"
#include "text_encoding.h"

namespace {

struct ExpectedRow {
  std::string key;
  std::string glyphs;  // as written in the table, brace forms included
  std::string typed;   // the characters those keystrokes type
};

// The table as the product defines it, written out in plain UTF-8 so that a wrong escape in the
// program's own table shows up here.
const ExpectedRow kExpected[] = {
    {"a", "å", "å"},         {"b", "þ", "þ"},           {"c", "¢", "¢"},
    {"d", "ð", "ð"},         {"e", "è", "è"},           {"f", "ƒ", "ƒ"},
    {"g", "g", "g"},         {"h", "|-|", "|-|"},       {"i", "î", "î"},
    {"j", "j", "j"},         {"k", "|<", "|<"},         {"l", "|", "|"},
    {"m", "|V|", "|V|"},     {"n", "ñ", "ñ"},           {"o", "O", "O"},
    {"p", "Þ", "Þ"},         {"q", "q", "q"},           {"r", "®", "®"},
    {"s", "S", "S"},         {"t", "†", "†"},           {"u", "û", "û"},
    {"v", "\\/", "\\/"},     {"w", "vv", "vv"},         {"x", "X", "X"},
    {"y", "ý", "ý"},         {"z", "z", "z"},

    {" ", " ", " "},         {"!", "¡", "¡"},           {"1", "1", "1"},
    {"2", "2", "2"},         {"3", "3", "3"},           {"4", "4", "4"},
    {"5", "5", "5"},         {"6", "6", "6"},           {"7", "7", "7"},
    {"8", "8", "8"},         {"9", "9", "9"},           {"0", "0", "0"},

    {"A", "Å", "Å"},         {"B", "ß", "ß"},           {"C", "Ç", "Ç"},
    {"D", "Ð", "Ð"},         {"E", "Ê", "Ê"},           {"F", "«F»", "«F»"},
    {"G", "G", "G"},         {"H", "{)}-{(}", ")-("},   {"I", "‡", "‡"},
    {"J", "J", "J"},         {"K", "{]}<", "]<"},       {"L", "£", "£"},
    {"M", "{(}V{)}", "(V)"}, {"N", "{]}\\{[}", "]\\["}, {"O", "Õ", "Õ"},
    {"P", "¶", "¶"},         {"Q", "`Q", "`Q"},         {"R", "°R°", "°R°"},
    {"S", "§", "§"},         {"T", "T", "T"},           {"U", "Ú", "Ú"},
    {"V", "\\/", "\\/"},     {"W", "\\X/", "\\X/"},     {"X", "><", "><"},
    {"Y", "¥", "¥"},         {"Z", "Z", "Z"},

    {"~", "{~}", "~"},       {"`", "`", "`"},           {"@", "ä", "ä"},
    {"#", "#", "#"},         {"$", "$", "$"},           {"%", "{%}", "%"},
    {"^", "{^}", "^"},       {"&", "&", "&"},           {"*", "*", "*"},
    {"(", "{(}", "("},       {")", "{)}", ")"},         {"-", "-", "-"},
    {"+", "{+}", "+"},       {"=", "=", "="},           {"[", "{[}", "["},
    {"]", "{]}", "]"},       {"{", "{{}", "{"},         {"}", "{}}", "}"},
    {":", ":", ":"},         {";", ";", ";"},           {"'", "'", "'"},
    {",", ",", ","},         {".", ".", "."},           {"<", "<", "<"},
    {">", ">", ">"},         {"?", "¿", "¿"},           {"_", "_", "_"},
};

// Reads the notation and joins the characters it presses. A reading error, a named key or a
// modifier gives a text in angle brackets instead, which equals no expected value, so the failed
// comparison itself shows the reason.
std::u16string typedBy(std::u16string_view keys) {
  const KeyActions read = readKeyString(keys);
  std::u16string typed;
  if (!read.ok()) return u"<" + toUtf16(read.error->message) + u">";
  for (const KeyAction& action : read.actions) {
    const auto* c = std::get_if<char32_t>(&action.key);
    if (!c || action.modifiers != NoModifier) return u"<not a plain character>";
    typed += toUtf16(*c);
  }
  return typed;
}

TEST(GlyphTable, HoldsExactlyTheProductsRowsInOrder) {
  const auto rows = GlyphTable::rows();
  // The loop below indexes kExpected by the table's row number, so unequal sizes must end the test
  // here.
  ASSERT_EQ(rows.size(), std::size(kExpected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(kExpected[i].key);
    EXPECT_EQ(std::u16string(1, rows[i].key), toUtf16(kExpected[i].key));
    EXPECT_EQ(rows[i].glyphs, toUtf16(kExpected[i].glyphs));
  }
}

TEST(GlyphTable, EveryGlyphStringTypesWhatItShows) {
  for (const ExpectedRow& row : kExpected) {
    SCOPED_TRACE(row.key);
    const auto glyphs = GlyphTable::lookup(toUtf16(row.key));
    ASSERT_TRUE(glyphs);
    EXPECT_EQ(typedBy(*glyphs), toUtf16(row.typed));
    // The way back must give the same spelling: H types ")-(", and writing that gives "{)}-{(}"
    // again. A row that puts braces around a character that needs none would type correctly but
    // fail here.
    EXPECT_EQ(writeKeyString(toUtf16(row.typed)), *glyphs) << "not in its canonical written form";
  }
}

TEST(GlyphTable, SpecialCharactersGiveTheirBraceFormsAndThirtyThreeRowsGiveTheKey) {
  int keepsItself = 0;
  std::set<char16_t> keys;
  for (const GlyphTable::Row& row : GlyphTable::rows()) {
    keys.insert(row.key);
    EXPECT_GE(row.glyphs.size(), 1u);
    // The longest rows have 7 characters, for example "{(}V{)}" for M, where each parenthesis
    // takes three.
    EXPECT_LE(row.glyphs.size(), 7u);
    // These ten characters have a meaning in the notation, so a bare one would press something
    // else or be refused; their rows must hold the brace form.
    if (std::u16string_view(u"+^%~()[]{}").find(row.key) != std::u16string_view::npos) {
      EXPECT_EQ(row.glyphs, u"{" + std::u16string(1, row.key) + u"}");
    } else if (row.key != u'_' && row.glyphs == std::u16string_view(&row.key, 1)) {
      ++keepsItself;
    }
  }
  EXPECT_EQ(keys.size(), GlyphTable::rows().size()) << "keys are not distinct";
  // The 33 are g, j, q and z, the ten digits and the space, G, J, T and Z, and 14 punctuation
  // marks: 4 + 11 + 4 + 14. The underscore also gives itself but is left out of the count above.
  EXPECT_EQ(keepsItself, 33);
}

TEST(GlyphTable, LookupIsExactOverTheWholeText) {
  EXPECT_EQ(GlyphTable::lookup(u"a"), u"\u00E5");
  EXPECT_EQ(GlyphTable::lookup(u"A"), u"\u00C5");
  // Being a glyph does not make a text a key: "|" is what l gives and "å" what a gives, yet
  // neither has a row. Longer texts are not matched by their first character, as "aa" shows.
  for (const std::u16string_view text : {u"", u"aa", u"Type Yer Text Here", u"\"", u"\\", u"|",
                                         u"/", u"\n", u"\u00E5", u"\U0001F600"}) {
    EXPECT_FALSE(GlyphTable::lookup(text)) << toUtf8(text);
  }
}

}  // namespace
