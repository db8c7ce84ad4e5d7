/*
 * Pins down the key notation from both sides: readKeyString turns text into key presses or one
 * error, and writeKeyString turns plain text into notation that types it. The readings are
 * compared as short descriptions made by describe(), so a table row shows the whole result on one
 * line. Separate tests cover the error's position as a number and nesting as deep as a full line
 * allows.
 */
#include "key_string.h"

#include <gtest/gtest.h>

#include <string>

#include "text_encoding.h"

namespace {

// One line per reading: characters quoted, named keys by name, modifiers as prefixes, and runs of
// the same press as "x<count>", e.g. `'a' Shift+'b' RIGHTx90`, or the whole error message.
std::string describe(std::u16string_view keys) {
  const KeyActions read = readKeyString(keys);
  if (!read.ok()) return "error: " + read.error->message;
  std::string line;
  // Steps by whole runs, not by single actions. Presses join a run only if key and modifiers are
  // both equal, so "{a 3}" and "aaa" are described alike, and "a+a" stays two entries.
  for (std::size_t i = 0; i < read.actions.size();) {
    const KeyAction& action = read.actions[i];
    std::size_t run = 1;
    while (i + run < read.actions.size() && read.actions[i + run] == action) ++run;
    if (!line.empty()) line += ' ';
    // The prefixes come in this fixed order whatever order the notation had, so "+^a" and "^+a"
    // give the same description.
    if (action.modifiers & Shift) line += "Shift+";
    if (action.modifiers & Ctrl) line += "Ctrl+";
    if (action.modifiers & Alt) line += "Alt+";
    if (const auto* c = std::get_if<char32_t>(&action.key)) {
      line += "'" + toUtf8(toUtf16(*c)) + "'";
    } else {
      line += keyName(std::get<NamedKey>(action.key));
    }
    if (run > 1) line += "x" + std::to_string(run);
    i += run;
  }
  return line;
}

struct Reading {
  std::u16string keys;
  std::string expected;
};

// Positions in errors count characters from 1, and an emoji of two UTF-16 units counts as one: in
// "😀{" the brace is at 2. An error inside braces is reported at the opening brace, except for a
// lone surrogate, which is reported where it stands. A modifier covers the next key or group and
// adds to those around it: in "^(a+(b)c)" b has Shift and Ctrl, c has Ctrl alone. A count goes by
// its value and not its digits, so many leading zeros are fine, while 0 and 1001 fall outside the
// range of 1 to 1000.
const Reading kReadings[] = {
    // ordinary characters, each typed as itself
    {u"", ""},
    {u"ab c", "'a' 'b' ' ' 'c'"},
    {u"\\/|\"", "'\\' '/' '|' '\"'"},
    {u"\u00E5\u2020\u0192", "'å' '†' 'ƒ'"},
    {u"\U0001F600x", "'😀' 'x'"},
    {u"{]}\\{[}", "']' '\\' '['"},

    // Enter
    {u"~", "ENTER"},
    {u"a~b", "'a' ENTER 'b'"},
    {u"{enter}", "ENTER"},
    {u"{Enter}{ENTER}", "ENTERx2"},

    // the ten special characters in their brace forms
    {u"{+}{^}{%}{~}{(}", "'+' '^' '%' '~' '('"},
    {u"{)}{[}{]}{{}{}}", "')' '[' ']' '{' '}'"},
    {u"{)}-{(}", "')' '-' '('"},

    // key names, ignoring case, with their other spellings
    {u"{Backspace}{BACKSPACE}{bs}{BkSp}", "BACKSPACEx4"},
    {u"{del}{DELETE}{ins}{INSERT}", "DELETEx2 INSERTx2"},
    {u"{up}{down}{left}{right}{home}{end}{pgup}{pgdn}", "UP DOWN LEFT RIGHT HOME END PGUP PGDN"},
    {u"{tab}{esc}{help}{break}{prtsc}", "TAB ESC HELP BREAK PRTSC"},
    {u"{capslock}{numlock}{scrolllock}", "CAPSLOCK NUMLOCK SCROLLLOCK"},
    {u"{F1}{f9}{F16}", "F1 F9 F16"},
    {u"{add}{SUBTRACT}{Multiply}{divide}", "ADD SUBTRACT MULTIPLY DIVIDE"},

    // repeat counts
    {u"{RIGHT 90}", "RIGHTx90"},
    {u"{a 3}", "'a'x3"},
    {u"{a 0003}", "'a'x3"},
    {u"{} 2}", "'}'x2"},
    {u"{  2}", "' 'x2"},
    {u"{\U0001F600 2}", "'😀'x2"},
    {u"{a 1000}", "'a'x1000"},

    // modifiers, alone, combined, and over groups
    {u"+a", "Shift+'a'"},
    {u"^c%f", "Ctrl+'c' Alt+'f'"},
    {u"+^a", "Shift+Ctrl+'a'"},
    {u"+(ab)c", "Shift+'a' Shift+'b' 'c'"},
    {u"^(a+(b)c)", "Ctrl+'a' Shift+Ctrl+'b' Ctrl+'c'"},
    {u"+{ENTER}+~", "Shift+ENTERx2"},
    {u"^{a 2}", "Ctrl+'a'x2"},
    {u"%{+}", "Alt+'+'"},

    // text that breaks the rules
    {u"abcd{efg", "error: unclosed \"{\" at position 5"},
    {u"{", "error: unclosed \"{\" at position 1"},
    {u"{}", "error: unclosed \"{\" at position 1"},
    {u"\U0001F600{", "error: unclosed \"{\" at position 2"},
    {u"a}", "error: \"}\" without a matching \"{\" at position 2"},
    {u"x{ENTR}", "error: unknown key name \"ENTR\" at position 2"},
    {u"{a b}", "error: count \"b\" is not a decimal number at position 1"},
    {u"{a 3x}", "error: count \"3x\" is not a decimal number at position 1"},
    {u"{a }", "error: count \"\" is not a decimal number at position 1"},
    {u"{a -1}", "error: count \"-1\" is not a decimal number at position 1"},
    {u"{a 0}", "error: count must be at least 1 at position 1"},
    {u"{a 1001}", "error: count 1001 is above the limit of 1000 at position 1"},
    {u"{a 999999999}", "error: count 999999999 is above the limit of 1000 at position 1"},
    {u"{a 00000000000000000000001}", "'a'"},
    {u"ab+", "error: \"+\" with nothing after it at position 3"},
    {u"^", "error: \"^\" with nothing after it at position 1"},
    {u"+(a%)", "error: \"%\" with nothing after it at position 4"},
    {u"+()", "error: empty group \"()\" at position 2"},
    {u"a(b)", "error: \"(\" not right after \"+\", \"^\" or \"%\" at position 2"},
    {u"+(ab", "error: unclosed \"(\" at position 2"},
    {u"ab)", "error: \")\" without a matching \"(\" at position 3"},
    {u"+(a))", "error: \")\" without a matching \"(\" at position 5"},
    {u"[", "error: \"[\" must be written \"{[}\" at position 1"},
    {u"ab]", "error: \"]\" must be written \"{]}\" at position 3"},
    {u"+[", "error: \"[\" must be written \"{[}\" at position 2"},
    {u"ab\xD800", "error: lone surrogate U+D800 at position 3"},
    {u"\xDC01z", "error: lone surrogate U+DC01 at position 1"},
    {u"{\xD83D}", "error: lone surrogate U+D83D at position 2"},
};

class KeyStringReading : public testing::TestWithParam<Reading> {};

TEST_P(KeyStringReading, DenotesExactlyTheseKeys) {
  EXPECT_EQ(describe(GetParam().keys), GetParam().expected) << toUtf8(GetParam().keys);
}

// Makes a test of its own from each row, so one wrong reading does not hide the others.
INSTANTIATE_TEST_SUITE_P(Table, KeyStringReading, testing::ValuesIn(kReadings));

TEST(KeyStringReading, ErrorCarriesThePositionItNames) {
  // The emoji, "a" and "b" are characters 1 to 3, so the unclosed brace is at 4, although it is
  // the fifth UTF-16 unit. The presses read before the error are not handed out, so a caller
  // cannot type half a line.
  const KeyActions read = readKeyString(u"\U0001F600ab{x");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error->position, 4u);
  EXPECT_TRUE(read.actions.empty());
}

std::u16string repeated(std::u16string_view piece, std::size_t times) {
  std::u16string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A hand edit can stack modifiers and groups as deep as the composed line is long (50,000
// characters); reading must not need stack for each level.
TEST(KeyStringReading, ReadsModifiersAndGroupsNestedAsDeepAsAFullLine) {
  // Repeating a modifier changes nothing, so 49,999 plus signs still give one Shift. In the row
  // with 22,000 groups, 5,999 are closed from the inside out and 16,001 stay open; the innermost
  // of those has its parenthesis at 2 × 16,001 = 32,002, and that is the one reported. In the last
  // row 16,667 closing parentheses meet 16,666 groups, so the final character is one too many.
  const Reading deep[] = {
      {repeated(u"+", 30'000) + u"a" + repeated(u"b", 19'999), "Shift+'a' 'b'x19999"},
      {repeated(u"+", 49'999) + u"a", "Shift+'a'"},
      {repeated(u"+^%", 16'666) + u"a" + u"b", "Shift+Ctrl+Alt+'a' 'b'"},
      {repeated(u"+(", 16'666) + u"a" + repeated(u")", 16'666) + u"b", "Shift+'a' 'b'"},
      {repeated(u"^(", 22'000) + u"a" + repeated(u")", 5'999),
       "error: unclosed \"(\" at position 32002"},
      {repeated(u"+(", 24'999) + u"++", "error: \"+\" with nothing after it at position 50000"},
      {repeated(u"%(", 16'666) + u"a" + repeated(u")", 16'667),
       "error: \")\" without a matching \"(\" at position 50000"},
  };
  for (const Reading& reading : deep) {
    // Keeps the sums in the rows honest: the positions expected above hold for texts of exactly
    // this length.
    ASSERT_EQ(reading.keys.size(), 50'000u);
    EXPECT_EQ(describe(reading.keys), reading.expected) << toUtf8(reading.keys.substr(0, 12));
  }
}

TEST(KeyStringWriting, TypesExactlyThePlainText) {
  const std::u16string plain = u"a+b^c%d~e(f)g[h]i{j}k \u00E5\U0001F600\\/|\"\nz\t";
  const KeyString keys = writeKeyString(plain);
  // The ten special characters get braces, while a line feed and a tab become named keys.
  // Backslash, slash, bar and quote mean nothing in the notation and stay bare.
  EXPECT_EQ(keys, u"a{+}b{^}c{%}d{~}e{(}f{)}g{[}h{]}i{{}j{}}k \u00E5\U0001F600\\/|\"{ENTER}z{TAB}");
  // Reading the result back shows the brace forms as plain characters with no modifier, which
  // comparing the notation alone would not prove.
  EXPECT_EQ(describe(keys),
            "'a' '+' 'b' '^' 'c' '%' 'd' '~' 'e' '(' 'f' ')' 'g' '[' 'h' ']' 'i' '{' 'j' '}' 'k' "
            "' ' 'å' '😀' '\\' '/' '|' '\"' ENTER 'z' TAB");
}

}  // namespace
