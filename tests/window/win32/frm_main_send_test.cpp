#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "messages.h"
#include "msaa.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(WindowFixture, ClickActivatesTheChatWindowThenTypesTheLineThenEnter) {
  SetWindowTextW(Text3(), L"å{)}-{(}");
  click(cmdButton(), 90, 35);
  ASSERT_TRUE(dispatchUntilSendDone());
  // The first send has to be over by now, because a click during a send starts nothing.
  click(cmdButton(), 3, 3);
  ASSERT_TRUE(dispatchUntilSendDone());

  const std::vector<std::string> once = {"activate VPlaces", "line å{)}-{(} then Enter"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(desktop.calls, twice);
  EXPECT_EQ(utf8Of(Text3()), "å{)}-{(}");
  EXPECT_TRUE(failures.empty());
}

TEST_F(WindowFixture, PressOnTheButtonReleasedElsewhereIsNoClick) {
  SendMessageW(cmdButton(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  // The release is 20 pixels left of the button: -20 is packed as 0xFFEC in the low word and has
  // to be read as a signed number.
  SendMessageW(cmdButton(), WM_LBUTTONUP, 0, MAKELPARAM(-20, 10));
  EXPECT_FALSE(dispatchUntil([] { return dispatchPending(); }, 200ms));
  EXPECT_TRUE(desktop.calls.empty());
}

// What the keyboard gives the focused control for a key: its press, with bit 30 set for the
// repeats of a key held down, and its release.
void keyDown(UINT key, bool repeat = false) {
  SendMessageW(GetFocus(), WM_KEYDOWN, key, repeat ? (1 << 30) | 1 : 1);
}
// 3u << 30 sets bits 30 and 31: the key was down and is now let go. The message goes to whatever
// has the focus at the release, which need not be the control that got the press.
void keyUp(UINT key) { SendMessageW(GetFocus(), WM_KEYUP, key, (3u << 30) | 1); }

TEST_F(WindowFixture, SpaceAndEnterOnTheFocusedSendPictureSendAsAClickDoes) {
  showActive();
  SetWindowTextW(Text3(), L"å");
  const std::vector<std::string> sent = {"activate VPlaces", "line å then Enter"};
  struct Case {
    const char* name;
    UINT key;
    bool sends;
  };
  for (const Case& c : {Case{"Enter", VK_RETURN, true}, Case{"Space", VK_SPACE, true},
                        Case{"a letter", 'A', false}}) {
    desktop.calls.clear();
    SetFocus(cmdButton());
    keyDown(c.key);
    if (c.key == VK_SPACE) {
      EXPECT_FALSE(dispatchUntil([] { return dispatchPending(); }, 200ms))
          << "Space sends only when it is let go";
    }
    keyUp(c.key);
    // Where a send is expected the wait ends as soon as something is dispatched, so 60 s is only
    // an upper bound; where none is expected the full 200 ms pass.
    EXPECT_EQ(dispatchUntil([] { return dispatchPending(); }, c.sends ? 60s : 200ms), c.sends)
        << c.name;
    EXPECT_EQ(desktop.calls, c.sends ? sent : std::vector<std::string>{}) << c.name;
  }

  // A key held down sends once; Space taken away with Tab before it is let go sends nothing.
  desktop.calls.clear();
  keyDown(VK_RETURN);
  for (int repeat = 0; repeat < 3; ++repeat) keyDown(VK_RETURN, true);
  keyUp(VK_RETURN);
  ASSERT_TRUE(dispatchUntilSendDone());
  keyDown(VK_SPACE);
  pressTab();
  ASSERT_EQ(nameOf(GetFocus()), "Text1");
  SetFocus(cmdButton());
  // The button has the focus again but lost it after the press, so it must have forgotten that
  // press; otherwise this release would send.
  keyUp(VK_SPACE);
  EXPECT_FALSE(dispatchUntil([] { return dispatchPending(); }, 200ms));
  // The calls were not cleared after the held Enter, so this one send is Enter's, and Space has
  // added nothing.
  EXPECT_EQ(desktop.calls, sent);

  // On the background picture the same keys send nothing.
  desktop.calls.clear();
  SetFocus(Picture1());
  for (const UINT key : {VK_RETURN, VK_SPACE}) {
    keyDown(key);
    keyUp(key);
  }
  EXPECT_FALSE(dispatchUntil([] { return dispatchPending(); }, 200ms));
  EXPECT_TRUE(desktop.calls.empty());
  EXPECT_TRUE(failures.empty());
}

TEST_F(WindowFixture, FailuresAreReportedInTheWordsOfTheSend) {
  struct Case {
    const char* line;
    std::vector<Result> answers;
    std::vector<std::string> calls;
    std::string failure;
  };
  // The desktop gives the answers in order, one for each call. In the first case the line is
  // refused before any call; the position counts characters from one, so in "åb{enter" the brace
  // is at 3, although å takes two bytes in UTF-8. In the second a failed activation keeps the line
  // from being typed. In the third the activation succeeds and the typing fails, and its message
  // is shown unchanged.
  const std::vector<Case> cases = {
      {"åb{enter", {}, {}, messages::malformedLine("unclosed \"{\" at position 3")},
      {"å",
       {Result::failure(FailureKind::WindowNotFound, "no such window")},
       {"activate VPlaces"},
       messages::chatWindowNotFound("VPlaces")},
      {"åþ",
       {Result::success(),
        Result::failure(FailureKind::FocusMoved, "The chat window lost the focus while typing.")},
       {"activate VPlaces", "line åþ then Enter"},
       "The chat window lost the focus while typing."},
  };
  for (const Case& c : cases) {
    desktop.calls.clear();
    failures.clear();
    desktop.answers.assign(c.answers.begin(), c.answers.end());
    SetWindowTextW(Text3(), wideFromUtf8(c.line).c_str());
    click(cmdButton(), 50, 20);
    ASSERT_TRUE(dispatchUntilSendDone()) << c.line;
    EXPECT_EQ(desktop.calls, c.calls) << c.line;
    EXPECT_EQ(failures, std::vector<std::string>{c.failure}) << c.line;
    // A failed send leaves the composed line in its box.
    EXPECT_EQ(utf8Of(Text3()), c.line);
  }
}

TEST_F(SendingWindowFixture, LongSendShowsProgressAndASecondClickStartsNothing) {
  // The listener has to exist before the click, or the first progress change could be missed.
  const ValueChanges announced;
  ASSERT_TRUE(announced.hooked());
  SetWindowTextW(Text3(), L"åþ");
  click(cmdButton(), 50, 20);
  // From here until release() the send stays in its typing, so the second click surely falls
  // within it.
  ASSERT_TRUE(desktop.waitUntilTyping());
  click(cmdButton(), 50, 20);

  // Screen readers read the progress as the button's value, and are told when it changes.
  EXPECT_TRUE(dispatchUntil([this] {
    dispatchPending();
    return readMsaa(cmdButton()).value == "Typing 25%";
  })) << "the send button's value is \""
      << readMsaa(cmdButton()).value << "\"";
  EXPECT_EQ(utf8Of(cmdButton()), "Send") << "the button keeps its name";
  EXPECT_EQ(utf8Of(window.handle()), "\"ZOR\" NIVEX") << "the caption stays";
  clear(Text1());
  type(Text1(), u"c");
  EXPECT_EQ(utf8Of(Text3()), "åþ¢") << "the window keeps working during a send";

  desktop.release();
  ASSERT_TRUE(dispatchUntilSendDone());
  EXPECT_EQ(readMsaa(cmdButton()).value, "") << "the progress is gone";
  dispatchPending();
  const std::vector<std::string>& seen = ValueChanges::seen();
  // Two entries are the least that can show a start and an end, and front() and back() need a list
  // that is not empty.
  ASSERT_GE(seen.size(), 2u) << "the progress was not announced";
  EXPECT_EQ(seen.front(), "Typing 25%");
  EXPECT_EQ(seen.back(), "") << "the end of the progress was not announced";
  EXPECT_EQ(utf8Of(window.handle()), "\"ZOR\" NIVEX");
  EXPECT_EQ(desktop.calls(), (std::vector<std::string>{"activate VPlaces", "line åþ then Enter"}));
  EXPECT_TRUE(failures.empty());

  click(cmdButton(), 50, 20);
  ASSERT_TRUE(dispatchUntilSendDone()) << "after a send, a click sends again";
  // Each send makes two calls, so two sends make four; the click during the first send added none.
  EXPECT_EQ(desktop.calls().size(), 4u);
}

TEST_F(SendingWindowFixture, ClosingDuringASendStopsItAndWaitsForIt) {
  SetWindowTextW(Text3(), L"åþ");
  click(cmdButton(), 50, 20);
  ASSERT_TRUE(desktop.waitUntilTyping());

  SendMessageW(window.handle(), WM_CLOSE, 0, 0);
  // Nothing is dispatched between the close and this check, so the close itself must have stopped
  // the send and waited for its end.
  EXPECT_TRUE(desktop.stopped()) << "the send had ended before the window went";
  EXPECT_FALSE(IsWindow(window.handle()));
  EXPECT_EQ(desktop.calls(), (std::vector<std::string>{"activate VPlaces", "line åþ then Enter"}));
  dispatchPending();
  EXPECT_TRUE(failures.empty()) << "a stop on closing is no failure to show";
}

TEST_F(SendingWindowFixture, ClosingWhileTheSendAsksTheWindowForItsTitleDoesNotHang) {
  // A window answers a request for its title on the thread that owns it. If closing blocked that
  // thread until the send ended, without handling sent messages, each would wait for the other.
  desktop.readTitlesOnStop = true;
  click(cmdButton(), 50, 20);
  SendMessageW(window.handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window.handle()));
  EXPECT_EQ(desktop.calls(), (std::vector<std::string>{"activate VPlaces", "read titles"}));
}

}  // namespace
