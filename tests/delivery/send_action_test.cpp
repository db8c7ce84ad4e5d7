#include "send_action.h"

#include <gtest/gtest.h>

#include "fake_text_box.h"
#include "recording_desktop_services.h"

namespace {

using Calls = std::vector<std::string>;

TEST(SendAction, ActivatesTheChatWindowThenTypesTheLineThenEnter) {
  struct Case {
    std::u16string composed;
    Calls expected;
  };
  for (const Case& c : {
           Case{u"", {"activate VPlaces", "send ", "send {enter}"}},
           Case{u"{)}-{(}", {"activate VPlaces", "send {)}-{(}", "send {enter}"}},
           // A bare "~" typed by hand presses Enter in the middle: the chat gets two lines.
           Case{u"ab~cd", {"activate VPlaces", "send ab~cd", "send {enter}"}},
       }) {
    FakeTextBox Text3(c.composed);
    RecordingDesktopServices desktop;
    const Result result = handleCmdButtonClick(Text3, desktop);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(desktop.calls, c.expected);
    EXPECT_EQ(Text3.text(), c.composed) << "the composed line is kept";
  }
}

TEST(SendAction, ASecondClickSendsTheSameLineAgain) {
  FakeTextBox Text3(u"\u00E5|-|");
  RecordingDesktopServices desktop;
  EXPECT_TRUE(handleCmdButtonClick(Text3, desktop).ok());
  EXPECT_TRUE(handleCmdButtonClick(Text3, desktop).ok());
  EXPECT_EQ(desktop.calls, (Calls{"activate VPlaces", "send å|-|", "send {enter}",
                                  "activate VPlaces", "send å|-|", "send {enter}"}));
}

TEST(SendAction, TypesNothingWhenTheLineBreaksTheNotation) {
  FakeTextBox Text3(u"\u00E5{a");
  RecordingDesktopServices desktop;
  const Result result = handleCmdButtonClick(Text3, desktop);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().kind, FailureKind::MalformedKeys);
  EXPECT_EQ(result.failure().message,
            "The composed line cannot be typed: unclosed \"{\" at position 2.\n"
            "Correct it in the composed line, then click the button again.");
  EXPECT_TRUE(desktop.calls.empty()) << "the chat window must not even be activated";
}

// On a Wayland session, where a native Wayland window titled VPlaces can be open and unseen.
const std::string kChatNotAmongX11Windows =
    "No chat window titled VPlaces is open among the X11 windows of this desktop. On a Wayland "
    "session ZORNIVEX can reach only X11 windows (the chat program under Wine is one), not the "
    "session's own Wayland windows.\nStart the chat program under Wine, then click the button "
    "again. Nothing was typed.";

TEST(SendAction, TypesNothingWhenTheChatWindowCannotBeReached) {
  struct Case {
    Result activation;
    std::string message;
  };
  for (const Case& c : {
           Case{Result::failure(FailureKind::WindowNotFound, "No window titled \"VPlaces\"."),
                "No chat window titled VPlaces is open.\nStart the chat program, then click the "
                "button again. Nothing was typed."},
           Case{Result::failure({.kind = FailureKind::WindowNotFound,
           .message = "No window titled \"VPlaces\".",
           .x11WindowsOnly = true}),
                kChatNotAmongX11Windows},
           Case{Result::failure(FailureKind::NotBroughtForward, "It stayed behind."),
                "It stayed behind."},
           Case{Result::failure(FailureKind::NoDisplay, "There is no X11 display."),
                "There is no X11 display."},
       }) {
    FakeTextBox Text3(u"abc");
    RecordingDesktopServices desktop;
    desktop.answers.push_back(c.activation);
    const Result result = handleCmdButtonClick(Text3, desktop);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().kind, c.activation.failure().kind);
    EXPECT_EQ(result.failure().message, c.message);
    EXPECT_EQ(desktop.calls, Calls{"activate VPlaces"});
  }
}

TEST(SendAction, NoEnterAfterTypingWasInterrupted) {
  FakeTextBox Text3(u"abc");
  RecordingDesktopServices desktop;
  desktop.answers = {Result::success(),
                     Result::failure(FailureKind::FocusMoved, "Typing stopped after 2 of 3.")};
  const Result result = handleCmdButtonClick(Text3, desktop);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().message, "Typing stopped after 2 of 3.");
  EXPECT_EQ(desktop.calls, (Calls{"activate VPlaces", "send abc"}));
}

}  // namespace
