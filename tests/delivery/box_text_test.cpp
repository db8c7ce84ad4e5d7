/*
 * Checks the text arithmetic behind comparing a box with the line typed into it. Where the caret
 * is known, textOffset turns the box's position into an offset in its text, expectedBoxText
 * foretells the result, and firstDifference finds where the real text departs from it, for the
 * message to quote. Where the caret is not known, holdsInserted judges from the texts before and
 * after.
 */
#include "box_text.h"

#include <gtest/gtest.h>

#include "key_string.h"
#include "messages.h"

namespace {

// Drops the reading's error, so the notation in these cases must be well formed.
std::vector<KeyAction> keys(std::u16string_view notation) {
  return readKeyString(notation).actions;
}

TEST(TypedTextCheckTest, TheLineBelongsAtTheCaretInPlaceOfTheSelection) {
  struct Case {
    std::u16string before;
    std::size_t start, end;
    std::u16string typed;
    std::u16string expected;
  };
  // The range runs from start up to but not including end, and equal values are a bare caret. In
  // "a-selected-c", 1 to 11 takes out the ten characters "-selected-", and the brace form puts in
  // a single "+".
  const Case cases[] = {
      {u"", 0, 0, u"åþ¢ 😀", u"åþ¢ 😀"},
      {u"hello ", 6, 6, u"wörld", u"hello wörld"},
      {u"ac", 1, 1, u"b", u"abc"},
      {u"a-selected-c", 1, 11, u"{+}", u"a+c"},
      {u"old", 0, 3, u"{(}new{)}", u"(new)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(expectedBoxText(c.before, c.start, c.end, keys(c.typed)), c.expected)
        << "typing \"" << std::string(c.typed.begin(), c.typed.end()) << "\"";
}

TEST(TypedTextCheckTest, KeysThatAreMoreThanCharactersCannotBeForetold) {
  // Each of these holds a named key, Enter written as "~", or a modifier. What such a press does
  // to the text is up to the box, so the answer is no text at all instead of a guess.
  for (std::u16string_view typed : {u"ab{LEFT}c", u"a~b", u"+a", u"^c", u"{BACKSPACE}", u"{TAB}"})
    EXPECT_EQ(expectedBoxText(u"text", 4, 4, keys(typed)), std::nullopt);
}

void expectDifference(std::u16string_view expected, std::u16string_view actual,
                      const BoxDifference& wanted) {
  const BoxDifference found = firstDifference(expected, actual);
  EXPECT_EQ(found.position, wanted.position);
  EXPECT_EQ(found.holds, wanted.holds);
  EXPECT_EQ(found.belongs, wanted.belongs);
}

TEST(TypedTextCheckTest, TheMessageNamesTheFirstCharacterThatDiffers) {
  // The texts share "abc", so the difference is at character 4, counted from 1. Each excerpt
  // starts there and runs on through its own text, up to 12 characters in the long case below; a
  // side that has already ended has none.
  expectDifference(u"abcxyz", u"abcyz", {4, "yz", "xyz"});
  // A surrogate pair is one character; a box that holds too little "ends".
  expectDifference(u"😀😀ab", u"😀😀", {3, std::nullopt, "ab"});
  expectDifference(u"ab", u"abc", {3, "c", std::nullopt});
  // Enough to find the place, not the whole line.
  expectDifference(u"x" + std::u16string(30, u'a'), u"y" + std::u16string(30, u'a'),
                   {1, "y" + std::string(11, 'a'), "x" + std::string(11, 'a')});
  EXPECT_NE(messages::boxDiffers(4, "yz", "xyz")
                .find("from character 4 on, it holds \"yz\" where "
                      "\"xyz\" belongs"),
            std::string::npos);
  EXPECT_NE(messages::boxDiffers(3, std::nullopt, "ab").find("it ends where \"ab\""),
            std::string::npos);
  EXPECT_NE(messages::boxDiffers(3, "c", std::nullopt).find("where nothing more belongs"),
            std::string::npos);
}

// A box that does not tell its caret: the typed characters may stand anywhere, in place of a part.
TEST(TypedTextCheckTest, WithoutACaretTheCharactersMayStandAnywhereInPlaceOfAPart) {
  struct Case {
    std::u16string before, after, inserted;
    bool holds;
  };
  // What stands around the inserted text must be a beginning and an end of the old one. "aXYc"
  // keeps "a" and "c" of "abc", with "b" replaced; "XYabcZ" fails because the old text does not
  // end in "Z".
  const Case cases[] = {
      {u"", u"abc", u"abc", true},       {u"hello ", u"hello world", u"world", true},
      {u"ac", u"abc", u"b", true},       {u"a-selected-c", u"a+c", u"+", true},
      {u"xx", u"xxx", u"x", true},       {u"abc", u"XYabc", u"XY", true},
      {u"", u"abyz", u"abxyz", false},   {u"ab", u"ab", u"x", false},
      {u"abc", u"XYabcZ", u"XY", false}, {u"abc", u"aXYc", u"XY", true},
      {u"abc", u"abcXZY", u"XY", false}, {u"", u"", u"x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(holdsInserted(c.before, c.after, c.inserted), c.holds)
        << std::string(c.before.begin(), c.before.end()) << " -> "
        << std::string(c.after.begin(), c.after.end());
}

// RichEdit counts a paragraph break as one character in its selection and gives it as CR LF in its
// text; an edit control counts CR LF as two in both.
TEST(TypedTextCheckTest, APositionInTheBoxIsFoundInItsTextWhateverItsLineBreaks) {
  struct Case {
    std::u16string text;
    std::size_t position;
    bool breakAsOne;
    std::size_t offset;
  };
  // In "first", CR LF, "second", position 6 lies after five letters and one break. Counted as one,
  // the break still takes two units of the text, so the offset is 7; counted as two, position and
  // offset are both 6.
  const Case cases[] = {
      {u"first\r\nsecond", 6, true, 7}, {u"first\r\nsecond", 12, true, 13},
      {u"a\r\n\r\nb", 3, true, 5},      {u"first\r\nsecond", 6, false, 6},
      {u"no breaks", 4, true, 4},       {u"a\r\nb", 3, true, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOffset(c.text, c.position, c.breakAsOne), c.offset)
        << "position " << c.position << (c.breakAsOne ? " counting" : " not counting")
        << " a break as one";
    // Uses the offset as a bare caret, as a caller would, so the typed X must stand exactly there.
    const std::u16string expected =
        expectedBoxText(c.text, textOffset(c.text, c.position, c.breakAsOne),
                        textOffset(c.text, c.position, c.breakAsOne), keys(u"X"))
            .value();
    EXPECT_EQ(expected.substr(c.offset, 1), u"X");
  }
}

TEST(TypedTextCheckTest, ALineBreakInTheMessageIsOneCharacterShownAsASign) {
  // "line one" is 8 characters, the break is the 9th and "ab" ends at 11, so the surplus break is
  // character 12.
  expectDifference(u"line one\r\nab]5)", u"line one\r\nab\r\n]5)", {12, "⏎]5)", "]5)"});
  expectDifference(u"a\nb", u"a\nc", {3, "c", "b"});
}

}  // namespace
