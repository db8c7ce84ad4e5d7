/*
 * Reads each control through Microsoft Active Accessibility, as a screen reader does, and compares
 * the answers with a table of names, roles, descriptions and default actions. It then performs the
 * send button's default action and checks the calls that the fixture's desktop recorded, so this
 * way in must lead to a complete send.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msaa.h"
#include "window_fixture.h"

namespace {

TEST_F(WindowFixture, EveryControlIsNamedAndTheSendPictureIsAButtonThatSends) {
  struct Expected {
    int id;
    long role;
    std::string name, description, defaultAction;
  };
  const std::vector<Expected> controls = {
      {kPicture1, ROLE_SYSTEM_GRAPHIC, "Background",
       "A picture behind the controls. Press Tab to reach the Send button.", ""},
      {kCmdButton, ROLE_SYSTEM_PUSHBUTTON, "Send",
       "Brings the chat window titled VPlaces to the front and types the composed line into it, "
       "then Enter.",
       "Press"},
      {kText1, ROLE_SYSTEM_TEXT, "Input",
       "Each character typed here turns into its look-alike characters, added to the composed "
       "line.",
       ""},
      {kText2, ROLE_SYSTEM_TEXT, "Last look-alike",
       "The look-alike characters of the last character typed into the input box.", ""},
      {kText3, ROLE_SYSTEM_TEXT, "Composed line",
       "What Send types into the chat window. It can be edited by hand.", ""},
  };
  for (const Expected& expected : controls) {
    // The trace adds the control's name to a failure, which the four comparisons below do not
    // give.
    SCOPED_TRACE(nameOf(expected.id));
    const MsaaControl read = readMsaa(control(expected.id));
    EXPECT_EQ(read.name, expected.name);
    EXPECT_EQ(read.description, expected.description);
    EXPECT_EQ(read.role, expected.role);
    EXPECT_EQ(read.defaultAction, expected.defaultAction);
  }
  // A box's value is what it holds; the send picture has none between sends.
  EXPECT_EQ(readMsaa(Text1()).value, "Type Yer Text Here");
  EXPECT_EQ(readMsaa(cmdButton()).value, "");
  EXPECT_EQ(utf8Of(cmdButton()), "Send") << "the window text names the button too";

  SetWindowTextW(Text3(), L"å|-|");
  EXPECT_EQ(doDefaultAction(cmdButton()), S_OK);
  // The calls are compared only once the end of the send has been dispatched; before that the list
  // may be incomplete.
  ASSERT_TRUE(dispatchUntilSendDone());
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"activate VPlaces", "line å|-| then Enter"}));
}

}  // namespace
