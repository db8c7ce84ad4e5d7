#include "console_cases.h"
#include "eventually.h"
#include "messages.h"
#include "notepad_chat.h"
#include "wine_route_fixture.h"

// Chats that take the keys somewhere else than their input box, or not at all: a dialog open over
// the chat, the focus moved to another of its boxes mid-send, a box that takes none of the line,
// no box with the focus, a full box. In each the line must not be entered, and the user is told.
namespace {

class OptionsTest : public WineRouteFaultTest,
                    public testing::WithParamInterface<std::vector<std::string>> {
  std::vector<std::string> options() override { return GetParam(); }
};

// With a dialog of the chat open (a modal one disables the chat window; another may hold the
// focus whenever the chat is activated), keys sent to the chat go into the dialog.
using ChatDialogTest = OptionsTest;

TEST_P(ChatDialogTest, NothingIsTypedNoEnterIsPressedAndTheMessageNamesTheDialog) {
  desktop_.run({"xdotool", "key", "F2"});
  ASSERT_NE(desktop_.waitForWindow("Save As"), 0u) << "the chat opened no dialog";
  auto route = services();
  const Result sent = sendComposedLine(u"hello", *route);
  ASSERT_FALSE(sent.ok()) << "the line was reported sent; the chat got: " << readFile(chat_.output);
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().keysTyped, 0u);
  EXPECT_EQ(sent.failure().message, messages::chatDialogOpen("Save As"));
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "keys went into the chat or its dialog";
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, ChatDialogTest,
    testing::Values(std::vector<std::string>{"--dialog", "Save As"},
                    std::vector<std::string>{"--dialog", "Save As", "--dialog-modeless"}),
    [](const auto& info) { return info.param.size() == 2 ? "modal" : "modeless"; });

// The same with Wine's own notepad as the chat and its own dialogs open, driven as a user does.
class NotepadDialogTest : public testing::TestWithParam<NotepadDialog> {
 protected:
  VirtualDesktop desktop_{VirtualDesktop::Options{.windowManager = true}};
};

TEST_P(NotepadDialogTest, NothingIsTypedNoEnterIsPressedAndTheMessageNamesTheDialog) {
  NotepadChat notepad(desktop_, "VPlaces", "my draft");
  ASSERT_NE(notepad.window(), 0u) << "notepad did not come: " << notepad.whyNot();
  ASSERT_TRUE(notepad.open(GetParam())) << "notepad opened no dialog";
  const std::string before = notepad.boxes(GetParam());
  ASSERT_NE(before.find("my draft"), std::string::npos) << "notepad's box was not read: " << before;
  auto route =
      makeWineRouteServices({.display = desktop_.display(), .helper = {}, .waylandSession = false});
  const Result activated = route->activateWindow(u"VPlaces");
  ASSERT_TRUE(activated.ok()) << activated.failure().message;
  const Result sent = sendComposedLine(u"hello", *route);
  ASSERT_FALSE(sent.ok()) << "the line was reported sent; the boxes hold: "
                          << notepad.boxes(GetParam());
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().keysTyped, 0u);
  EXPECT_EQ(sent.failure().message, messages::chatDialogOpen(GetParam().title));
  EXPECT_NE(desktop_.waitForWindow(GetParam().title, 1s), 0u) << "an Enter closed the dialog";
  EXPECT_EQ(notepad.boxes(GetParam()), before) << "keys went into notepad or its dialog";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, NotepadDialogTest, testing::ValuesIn(kNotepadDialogs),
                         [](const auto& info) { return info.param.name; });

// The chat moves its focus to its search box after 40 characters of a line of 400: the rest must
// not go there, nor the Enter, which would run a search.
using FocusMovesInsideTheChatTest = OptionsTest;

TEST_P(FocusMovesInsideTheChatTest, TheSendStopsWithNoEnterAndSaysWhereTheFocusWent) {
  auto route = services();
  const std::u16string line = randomMix(400, 11);
  const Result sent = sendComposedLine(writeKeyString(line), *route);
  ASSERT_FALSE(sent.ok()) << "the line was reported sent; the chat got: " << readFile(chat_.output);
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().kind, FailureKind::FocusMoved);
  const std::size_t reached = sent.failure().keysTyped;
  EXPECT_GE(reached, 40u);
  EXPECT_LT(reached, toCodePoints(line).size());
  EXPECT_EQ(sent.failure().message,
            messages::focusMovedInChat(reached, toCodePoints(line).size(), true));
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "the search box took keys or the Enter";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FocusMovesInsideTheChatTest,
    testing::Values(std::vector<std::string>{"--focus-moves-after", "40"},
                    std::vector<std::string>{"--richedit", "--focus-moves-after", "40"}),
    [](const auto& info) { return info.param.size() == 2 ? "edit" : "richedit"; });

// Boxes that tell their text, with the user's draft in it, and take none of the line: the line did
// not arrive, whatever kind of box it is.
using TakesNoneTest = OptionsTest;

TEST_P(TakesNoneTest, TheLineDidNotArriveAndTheDraftGetsNoEnter) {
  auto route = services();
  const Result sent = sendComposedLine(u"abc", *route);
  ASSERT_FALSE(sent.ok()) << "the line was reported sent; the chat got: " << readFile(chat_.output);
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified);
  EXPECT_EQ(sent.failure().message, messages::lineDidNotArrive());
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter sent the draft";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, TakesNoneTest,
    testing::Values(std::vector<std::string>{"--custom-text", "--take-none", "--draft", "my draft"},
                    std::vector<std::string>{"--custom-accessible", "--take-none", "--draft",
                                             "my draft"}),
    [](const auto& info) { return info.param[0] == "--custom-text" ? "answering" : "accessible"; });

// The chat window is in front with no control of it holding the focus: the keys reach no box.
using NoFocusedBoxTest = OptionsTest;

TEST_P(NoFocusedBoxTest, NothingCanBeCheckedSoTheUserIsToldAndNoEnterIsPressed) {
  auto route = services();
  const Result sent = sendComposedLine(u"abc", *route);
  ASSERT_FALSE(sent.ok()) << "the line was reported sent; the chat got: " << readFile(chat_.output);
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().keysTyped, 0u);
  EXPECT_EQ(sent.failure().message, messages::noFocusedBox());
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "");
}

INSTANTIATE_TEST_SUITE_P(Chats, NoFocusedBoxTest,
                         testing::Values(std::vector<std::string>{"--no-focus"}),
                         [](const auto&) { return "edit"; });

// A box with a length limit takes the line's start only: it is full, and says so.
using FullBoxTest = OptionsTest;

TEST_P(FullBoxTest, TheMessageSaysTheBoxIsFullAndNoEnterIsPressed) {
  auto route = services();
  const Result sent = sendComposedLine(u"abcdefghijklmnopqrst", *route);
  ASSERT_FALSE(sent.ok()) << "the line was reported sent; the chat got: " << readFile(chat_.output);
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified);
  EXPECT_EQ(sent.failure().message, messages::boxFull(12, 20));
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed";
}

INSTANTIATE_TEST_SUITE_P(Boxes, FullBoxTest,
                         testing::Values(std::vector<std::string>{"--limit", "12"},
                                         std::vector<std::string>{"--richedit", "--limit", "12"}),
                         [](const auto& info) {
                           return info.param.size() == 2 ? "edit" : "richedit";
                         });

}  // namespace

namespace {

// A chat input that answers the accessibility question once and freezes in its next answer, for
// half a minute: the send must not wait that out, and a stop or the chat's end ends it at once.
// The limits lie well below the freeze, and well above what a loaded machine takes to start Wine
// programs: they tell a wait that gave up from one that waited the freeze out.
class FrozenBoxTest : public WineRouteFaultTest {
 protected:
  std::vector<std::string> options() override { return {"--freeze-accessible", "30000"}; }

  using Clock = std::chrono::steady_clock;
  static long secondsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
  }
};

TEST_F(FrozenBoxTest, TheCheckGivesUpOnTheFrozenBoxWithinSecondsAndPressesNoEnter) {
  auto route = services();
  const auto start = Clock::now();
  const Result sent = sendComposedLine(u"abc", *route);
  const long took = secondsSince(start);
  ASSERT_FALSE(sent.ok()) << "Enter was pressed into a box that was not checked";
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified) << sent.failure().message;
  EXPECT_LT(took, 20) << "the send waited out the freeze: " << sent.failure().message;
}

TEST_F(FrozenBoxTest, AStopOrTheChatsEndEndsTheSendAtOnce) {
  for (const bool closeTheChat : {false, true}) {
    SCOPED_TRACE(closeTheChat ? "the chat closed" : "a stop");
    if (closeTheChat) {
      // A new chat, frozen again, and the only one of its title.
      desktop_.kill(chat_.pid);
      chat_ = startWineReceiver(desktop_, "VPlaces", "again.txt", options());
      ASSERT_NE(chat_.window, 0u);
    }
    auto route = services();
    LongSend send;
    startLongSend(*route, send, u"abc");
    ASSERT_TRUE(waitForTyping(send));
    // The keys are in; the check asks the box and waits for its answer.
    const auto start = Clock::now();
    if (closeTheChat)
      desktop_.kill(chat_.pid);
    else
      route->requestStop();
    send.thread.join();
    ASSERT_FALSE(send.result.ok());
    EXPECT_LT(secondsSince(start), 15) << send.result.failure().message;
    if (!closeTheChat) {
      EXPECT_EQ(send.result.failure().kind, FailureKind::Stopped);
    }
    EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed";
  }
}

}  // namespace

namespace {

// A chat box that reads keys rather than characters, as games and consoles do: Unicode key events
// bring it nothing, so the characters the chat's layout has keys for are typed with those keys.
class KeyReadingBoxTest : public WineRouteFaultTest {
  std::vector<std::string> options() override { return {"--reads-keys"}; }
};

TEST_F(KeyReadingBoxTest, TheLayoutsCharactersArriveWithCapsLockOnOrOffAndOthersGetNoEnter) {
  auto route = services();
  const std::u16string line = u"Hello, World! (a+b) = 42? {x} ~";
  for (const bool capsLock : {false, true}) {
    SCOPED_TRACE(capsLock ? "Caps Lock on" : "Caps Lock off");
    if (capsLock) desktop_.run({"xdotool", "key", "Caps_Lock"});
    const Result sent = sendComposedLine(writeKeyString(line), *route);
    EXPECT_TRUE(sent.ok()) << sent.failure().message;
    EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  }
  desktop_.run({"xdotool", "key", "Caps_Lock"});
  const std::string expected = toUtf8(line) + "\n";
  EXPECT_EQ(chat_.waitForOutput(2 * expected.size()), expected + expected);

  // "å" has no key on this layout: it goes as a Unicode key event, which this box drops.
  const Result lost = sendComposedLine(u"abåcd", *route);
  ASSERT_FALSE(lost.ok()) << "Enter was pressed after a lost character";
  EXPECT_EQ(lost.failure().kind, FailureKind::NotVerified);
  EXPECT_EQ(chat_.waitForOutput(2 * expected.size() + 1, 1s), expected + expected);
}

}  // namespace

namespace {

// The stand-in console chat (see console_cases.h).
class ConsoleChatTest : public testing::TestWithParam<ConsoleCase> {
 protected:
  void SetUp() override {
    chat_ = startConsoleReceiver(desktop_, "VPlaces", "chat.txt", GetParam().options);
    ASSERT_NE(chat_.window, 0u) << "the console chat did not appear";
  }

  VirtualDesktop desktop_{VirtualDesktop::Options{.windowManager = true}};
  Receiver chat_;
};

TEST_P(ConsoleChatTest, AnExactLineIsEnteredAndAnyOtherGetsNoEnter) {
  const ConsoleCase& chat = GetParam();
  auto route = makeWineRouteServices({.display = desktop_.display(), .helper = {}});
  ASSERT_TRUE(route->activateWindow(u"VPlaces").ok());
  const Result sent = sendComposedLine(writeKeyString(chat.line), *route);
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  if (chat.differsAt == 0) {
    EXPECT_TRUE(sent.ok()) << sent.failure().message;
    const std::string expected = toUtf8(chat.line) + "\n";
    EXPECT_EQ(chat_.waitForOutput(expected.size()), expected);
    return;
  }
  ASSERT_FALSE(sent.ok()) << "the line was reported sent; the chat got: " << readFile(chat_.output);
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified);
  EXPECT_EQ(sent.failure().message, messages::boxDiffers(chat.differsAt, chat.holds, chat.belongs));
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed";
}

INSTANTIATE_TEST_SUITE_P(Consoles, ConsoleChatTest, consoleCases(), caseName<ConsoleCase>);

}  // namespace

namespace {

// A console that hangs (its host stopped) answers no question: the check gives up within seconds,
// and nothing is typed.
TEST(FrozenConsoleTest, TheCheckGivesUpWithinSecondsAndTypesNothing) {
  VirtualDesktop desktop{VirtualDesktop::Options{.windowManager = true}};
  const Receiver console = startConsoleReceiver(desktop, "VPlaces", "chat.txt");
  ASSERT_NE(console.window, 0u) << "the console chat did not appear";
  auto route = makeWineRouteServices({.display = desktop.display(), .helper = {}});
  ASSERT_TRUE(route->activateWindow(u"VPlaces").ok());
  // The helper starts in the background once the chat window is seen: an empty line makes sure
  // it is up before the console stops, as it is for a chat that hangs later.
  ASSERT_TRUE(sendComposedLine(u"", *route).ok());
  ASSERT_EQ(console.waitForOutput(1), "\n");
  const std::vector<pid_t> hosts = consoleHostsOf(desktop);
  ASSERT_FALSE(hosts.empty()) << "no console host runs in the desktop's Wine prefix";
  const FrozenProcesses frozen(hosts);
  const auto start = std::chrono::steady_clock::now();
  const Result sent = sendComposedLine(u"hello", *route);
  const auto took = std::chrono::steady_clock::now() - start;
  frozen.thaw();
  ASSERT_FALSE(sent.ok()) << "the line was reported sent";
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().message, messages::boxUnansweredBeforeTyping());
  EXPECT_LT(took, 20s) << sent.failure().message;
  EXPECT_EQ(console.waitForOutput(2, 1s), "\n") << "Enter was pressed";
}

}  // namespace

namespace {

class WineCommandPromptTest : public testing::TestWithParam<CommandPromptCase> {};

TEST_P(WineCommandPromptTest, ALineRunsOnlyWhenTheConsoleHoldsItAsComposed) {
  VirtualDesktop desktop{VirtualDesktop::Options{.windowManager = true}};
  ASSERT_NE(startWineCommandPrompt(desktop, "VPlaces"), 0u) << "Wine's cmd did not appear";
  const std::filesystem::path ran = desktop.tempDir() / "ran.txt";
  const std::u16string line = u"echo " + GetParam().word + u">" + toUtf16(wineDrivePath(ran));
  auto route = makeWineRouteServices({.display = desktop.display(), .helper = {}});
  ASSERT_TRUE(route->activateWindow(u"VPlaces").ok());
  const Result sent = sendComposedLine(writeKeyString(line), *route);
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  if (GetParam().entered) {
    ASSERT_TRUE(sent.ok()) << sent.failure().message;
    const std::string expected = toUtf8(GetParam().word) + "\r\n";
    EXPECT_TRUE(eventually(VirtualDesktop::kPatience, [&] { return readFile(ran) == expected; }))
        << "the command wrote \"" << readFile(ran) << "\"";
    return;
  }
  ASSERT_FALSE(sent.ok()) << "the line was reported sent";
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified) << sent.failure().message;
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(std::filesystem::exists(ran)) << "Enter was pressed: the line ran";
}

INSTANTIATE_TEST_SUITE_P(Consoles, WineCommandPromptTest, commandPromptCases(),
                         caseName<CommandPromptCase>);

}  // namespace
