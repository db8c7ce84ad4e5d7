/*
 * Checks the order of steps when a composed line is sent, with a desktop that records its calls
 * and gives prepared answers. sendComposedLine reads the notation first, then activates the chat
 * window, then has the line typed together with its Enter; a failure at one step keeps the later
 * ones from happening. The tests therefore compare the list of calls as well as the result.
 */
#include "send_action.h"
#include "messages.h"

#include <gtest/gtest.h>

#include "recording_desktop_services.h"

namespace {

using Calls = std::vector<std::string>;

TEST(SendAction, ActivatesTheChatWindowThenTypesTheLineThenEnter) {
  struct Case {
    std::u16string composed;
    Calls expected;
  };
  // An empty line is sent like any other: the window is activated and Enter alone is pressed.
  for (const Case& c : {
           Case{u"", {"activate VPlaces", "line  then Enter"}},
           Case{u"{)}-{(}", {"activate VPlaces", "line {)}-{(} then Enter"}},
           // A bare "~" typed by hand presses Enter in the middle: the chat gets two lines.
           Case{u"ab~cd", {"activate VPlaces", "line ab{ENTER}cd then Enter"}},
       }) {
    RecordingDesktopServices desktop;
    const Result result = sendComposedLine(c.composed, desktop);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(desktop.calls, c.expected);
  }
}

TEST(SendAction, ASecondClickSendsTheSameLineAgain) {
  const KeyString line = u"\u00E5|-|";
  RecordingDesktopServices desktop;
  EXPECT_TRUE(sendComposedLine(line, desktop).ok());
  EXPECT_TRUE(sendComposedLine(line, desktop).ok());
  EXPECT_EQ(desktop.calls, (Calls{"activate VPlaces", "line å|-| then Enter", "activate VPlaces",
                                  "line å|-| then Enter"}));
}

TEST(SendAction, TypesNothingWhenTheLineBreaksTheNotation) {
  RecordingDesktopServices desktop;
  const Result result = sendComposedLine(u"\u00E5{a", desktop);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().kind, FailureKind::MalformedKeys);
  // The position is the one readKeyString gives, counted in characters from 1: "å" is the first
  // and the brace the second.
  EXPECT_EQ(result.failure().message, messages::malformedLine("unclosed \"{\" at position 2"));
  EXPECT_TRUE(desktop.calls.empty()) << "the chat window must not even be activated";
}

TEST(SendAction, TypesNothingWhenTheChatWindowCannotBeReached) {
  struct Case {
    Result activation;
    std::string message;
  };
  // When no window is found, the desktop's own words are replaced by the message for the chat
  // window, with a variant when x11WindowsOnly is set. Other failures keep their words, and the
  // kind is passed on unchanged in each case.
  for (const Case& c : {
           Case{Result::failure(FailureKind::WindowNotFound, "No window titled \"VPlaces\"."),
                messages::chatWindowNotFound("VPlaces")},
           Case{Result::failure({.kind = FailureKind::WindowNotFound,
           .message = "No window titled \"VPlaces\".",
           .x11WindowsOnly = true}),
                // On a Wayland session, where a native Wayland window titled VPlaces can be open
                // and unseen.
                messages::chatWindowNotFound("VPlaces", true)},
           Case{Result::failure(FailureKind::NotBroughtForward, "It stayed behind."),
                "It stayed behind."},
           Case{Result::failure(FailureKind::NoDisplay, "There is no X11 display."),
                "There is no X11 display."},
       }) {
    RecordingDesktopServices desktop;
    desktop.answers.push_back(c.activation);
    const Result result = sendComposedLine(u"abc", desktop);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().kind, c.activation.failure().kind);
    EXPECT_EQ(result.failure().message, c.message);
    EXPECT_EQ(desktop.calls, Calls{"activate VPlaces"});
  }
}

TEST(SendAction, NoEnterAfterTypingWasInterrupted) {
  RecordingDesktopServices desktop;
  // Answers are used in the order of the calls: the activation succeeds, then the typing fails.
  desktop.answers = {Result::success(),
                     Result::failure(FailureKind::FocusMoved, "Typing stopped after 2 of 3.")};
  const Result result = sendComposedLine(u"abc", desktop);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().message, "Typing stopped after 2 of 3.");
  // "then Enter" belongs to the single typing call, so the desktop decides whether Enter is
  // reached. What matters here is that no third call follows the failure to press it or to try
  // again.
  EXPECT_EQ(desktop.calls, (Calls{"activate VPlaces", "line abc then Enter"}));
}

}  // namespace
