/*
 * Drives the handling of a change in Text1 with fake boxes in place of the window's. Text typed
 * into Text1 raises its change; a match writes the glyphs to Text2, appends them to Text3, then
 * empties and focuses Text1. Emptying raises a second change inside the first, so the order of
 * outcomes is checked as well as the texts. A new Boxes still shows the prompt, which several
 * tests clear first.
 */
#include "change_handling.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_text_box.h"

namespace {

// The three boxes of the window, with Text1's change routed to the handling as the window does.
struct Boxes {
  FakeTextBox Text1{u"Type Yer Text Here"};
  FakeTextBox Text2;
  FakeTextBox Text3;
  std::vector<ChangeOutcome> outcomes;  // every handling, nested ones included, in order

  Boxes() {
    // The outcome is appended once the handling has returned, so a nested one lands ahead of the
    // one that caused it. The lambda points to this object, so a copied Boxes would still report
    // to the old one.
    Text1.onChange = [this] { outcomes.push_back(handleText1Change(Text1, Text2, Text3)); };
  }
};

using enum ChangeOutcome;

TEST(ChangeHandling, ConvertsATypedCharacterAndHandlesTheNestedChange) {
  Boxes boxes;
  boxes.Text1.type(u"");
  boxes.Text3.type(u"earlier ");
  boxes.outcomes.clear();

  boxes.Text1.type(u"a");

  EXPECT_EQ(boxes.Text1.text(), u"");
  EXPECT_EQ(boxes.Text2.text(), u"\u00E5");
  EXPECT_EQ(boxes.Text3.text(), u"earlier \u00E5");
  EXPECT_EQ(boxes.Text1.focusCount, 1);
  // The nested handling, raised by emptying Text1, runs inside the outer one and changes nothing.
  EXPECT_EQ(boxes.outcomes, (std::vector{Unmatched, Converted}));
}

TEST(ChangeHandling, AppendsWholeGlyphStringsInTypingOrder) {
  Boxes boxes;
  boxes.Text1.type(u"");
  // Each character arrives alone because the conversion before it has emptied Text1. Text3 gathers
  // the eight results; Text2 is overwritten and ends with the last, a space.
  for (const char16_t c : std::u16string_view(u"aA H!+{ ")) boxes.Text1.type(std::u16string(1, c));
  EXPECT_EQ(boxes.Text3.text(), u"\u00E5\u00C5 {)}-{(}\u00A1{+}{{} ");
  EXPECT_EQ(boxes.Text2.text(), u" ");
}

TEST(ChangeHandling, LeavesUnmatchedInputWhereItIs) {
  Boxes boxes;
  boxes.Text1.type(u"");
  boxes.Text1.type(u"/");   // no row
  boxes.Text1.type(u"/a");  // two characters now
  boxes.Text1.type(u"xy");  // pasted
  EXPECT_EQ(boxes.Text1.text(), u"xy");
  EXPECT_EQ(boxes.Text2.text(), u"");
  EXPECT_EQ(boxes.Text3.text(), u"");
  EXPECT_EQ(boxes.Text1.focusCount, 0);
  // Clearing the prompt counts as the first of the four: empty text is a change too, and matches
  // nothing.
  EXPECT_EQ(boxes.outcomes, (std::vector{Unmatched, Unmatched, Unmatched, Unmatched}));

  boxes.Text1.type(u"");  // edited back to empty, then a tabled character converts again
  boxes.Text1.type(u"h");
  EXPECT_EQ(boxes.Text3.text(), u"|-|");
}

TEST(ChangeHandling, PromptConvertsOnlyWhenEditedDownToItsFirstLetter) {
  Boxes boxes;
  boxes.Text1.type(u"Type Yer Text Here!");  // typing at the end of the prompt
  EXPECT_EQ(boxes.Text3.text(), u"");
  std::u16string prompt = u"Type Yer Text Here";
  // The prompt has 18 characters, so 17 are taken off. The last step leaves "T", which converts to
  // itself, so the check that Text3 is still empty skips that step.
  while (prompt.size() > 1) {
    prompt.pop_back();  // Backspace at the end
    boxes.Text1.type(prompt);
    if (prompt.size() > 1) {
      EXPECT_EQ(boxes.Text3.text(), u"") << prompt.size();
    }
  }
  EXPECT_EQ(boxes.Text1.text(), u"");
  EXPECT_EQ(boxes.Text2.text(), u"T");
  EXPECT_EQ(boxes.Text3.text(), u"T");
}

TEST(ChangeHandling, TypingOverTheSelectedPromptConvertsAtOnce) {
  Boxes boxes;
  boxes.Text1.type(u"h");
  EXPECT_EQ(boxes.Text1.text(), u"");
  EXPECT_EQ(boxes.Text3.text(), u"|-|");
}

TEST(ChangeHandling, AppendsToWhatTheUserEditedIntoTheComposedLine) {
  Boxes boxes;
  boxes.Text1.type(u"a");
  boxes.Text3.type(u"hand edit");
  boxes.Text2.type(u"x");
  boxes.Text1.type(u"b");
  EXPECT_EQ(boxes.Text3.text(), u"hand edit\u00FE");
  EXPECT_EQ(boxes.Text2.text(), u"\u00FE");
}

TEST(ChangeHandling, RefusesAGlyphStringThatABoxWouldCut) {
  struct Case {
    std::size_t text2Limit;
    std::size_t text3Limit;
    std::u16string typed;
    ChangeOutcome expected;
  };
  // H gives the 7 characters {)}-{(}, so after "abcd" the line needs 11 and a limit of 10 refuses
  // it. A Text2 limit of 6 refuses it too, although Text3 has room for 100.
  for (const Case& c : {Case{7, 10, u"H", DoesNotFit},  // "abcd" + 7 characters > 10
                        Case{7, 11, u"H", Converted},   // exactly fills the line
                        Case{6, 100, u"H", DoesNotFit}, Case{1, 5, u"a", Converted}}) {
    Boxes boxes;
    boxes.Text1.type(u"");
    boxes.Text3.type(u"abcd");
    boxes.Text2.limit = c.text2Limit;
    boxes.Text3.limit = c.text3Limit;
    boxes.outcomes.clear();

    boxes.Text1.type(c.typed);

    SCOPED_TRACE(c.text3Limit);
    ASSERT_FALSE(boxes.outcomes.empty());
    // Nested outcomes come earlier in the list, so the last one belongs to the typed character.
    EXPECT_EQ(boxes.outcomes.back(), c.expected);
    if (c.expected == DoesNotFit) {
      EXPECT_EQ(boxes.Text1.text(), c.typed);
      EXPECT_EQ(boxes.Text2.text(), u"");
      EXPECT_EQ(boxes.Text3.text(), u"abcd");
      EXPECT_EQ(boxes.Text1.focusCount, 0);
    } else {
      EXPECT_EQ(boxes.Text3.text().size(), 4 + boxes.Text2.text().size());
    }
  }
}

}  // namespace
