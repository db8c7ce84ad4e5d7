#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console_cases.h"
#include "eventually.h"
#include "key_string.h"
#include "messages.h"
#include "notepad_chat.h"
#include "test_lines.h"
#include "wine_desktop.h"

// The send action of the Windows program into chats that take the keys somewhere else than their
// input box, or not at all: a dialog open over the chat, the focus moved to another of its boxes
// mid-send, a box that takes none of the line, no box with the focus, a full box. In each the line
// must not be entered, and the user is told.
namespace {

using namespace std::chrono_literals;

struct Chat {
  std::string name;
  std::vector<std::string> options;
};

class UnusualChatTest : public testing::TestWithParam<Chat> {
 protected:
  void SetUp() override {
    wine_ = std::make_unique<WineDesktop>();
    chat_ = wine_->startReceiver("VPlaces", WineControl::Edit, "chat.txt", GetParam().options);
    ASSERT_NE(chat_.window, 0u) << "the receiver window did not appear";
  }

  // The send action, as a click on Send runs it.
  Outcome send(const std::u16string& line) {
    const auto outcomes = wine_->drive({"--send-line", wine_->keysFile(line)});
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? Outcome{} : outcomes.front();
  }

  std::unique_ptr<WineDesktop> wine_;
  Receiver chat_;
};

std::string chatName(const testing::TestParamInfo<Chat>& info) { return info.param.name; }

using ChatDialogTest = UnusualChatTest;

TEST_P(ChatDialogTest, NothingIsTypedNoEnterIsPressedAndTheMessageNamesTheDialog) {
  wine_->desktop().run({"xdotool", "key", "F2"});
  ASSERT_NE(wine_->desktop().waitForWindow("Save As"), 0u) << "the chat opened no dialog";
  const Outcome sent = send(u"hello");
  EXPECT_FALSE(sent.ok) << "the line was reported sent";
  EXPECT_EQ(sent.keysTyped, 0u);
  EXPECT_EQ(sent.message, messages::chatDialogOpen("Save As"));
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "keys went into the chat or its dialog";
}

INSTANTIATE_TEST_SUITE_P(WindowsDialogs, ChatDialogTest,
                         testing::Values(Chat{"modal", {"--dialog", "Save As"}},
                                         Chat{"modeless",
                                              {"--dialog", "Save As", "--dialog-modeless"}}),
                         chatName);

// The same with Wine's own notepad as the chat and its own dialogs open, driven as a user does.
class NotepadDialogTest : public testing::TestWithParam<NotepadDialog> {};

TEST_P(NotepadDialogTest, NothingIsTypedNoEnterIsPressedAndTheMessageNamesTheDialog) {
  WineDesktop wine;
  NotepadChat notepad(wine.desktop(), "VPlaces", "my draft");
  ASSERT_NE(notepad.window(), 0u) << "notepad did not come: " << notepad.whyNot();
  ASSERT_TRUE(notepad.open(GetParam())) << "notepad opened no dialog";
  const std::string before = notepad.boxes(GetParam());
  ASSERT_NE(before.find("my draft"), std::string::npos) << "notepad's box was not read: " << before;
  const auto outcomes = wine.drive({"--send-line", wine.keysFile(u"hello")});
  ASSERT_EQ(outcomes.size(), 1u);
  const Outcome& sent = outcomes.front();
  EXPECT_FALSE(sent.ok) << "the line was reported sent";
  EXPECT_EQ(sent.keysTyped, 0u);
  EXPECT_EQ(sent.message, messages::chatDialogOpen(GetParam().title));
  EXPECT_NE(wine.desktop().waitForWindow(GetParam().title, 1s), 0u) << "an Enter closed the dialog";
  EXPECT_EQ(notepad.boxes(GetParam()), before) << "keys went into notepad or its dialog";
}

INSTANTIATE_TEST_SUITE_P(WindowsDialogs, NotepadDialogTest, testing::ValuesIn(kNotepadDialogs),
                         [](const auto& info) { return info.param.name; });

using FocusMovesInsideTheChatTest = UnusualChatTest;

TEST_P(FocusMovesInsideTheChatTest, TheSendStopsWithNoEnterAndSaysWhereTheFocusWent) {
  const std::u16string line = randomMix(400, 11);
  const Outcome sent = send(writeKeyString(line));
  EXPECT_FALSE(sent.ok) << "the line was reported sent";
  EXPECT_EQ(sent.kind, "FocusMoved");
  EXPECT_GE(sent.keysTyped, 40u);
  EXPECT_LT(sent.keysTyped, toCodePoints(line).size());
  EXPECT_EQ(sent.message,
            messages::focusMovedInChat(sent.keysTyped, toCodePoints(line).size(), true));
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "the search box took keys or the Enter";
}

INSTANTIATE_TEST_SUITE_P(WindowsBoxes, FocusMovesInsideTheChatTest,
                         testing::Values(Chat{"edit", {"--focus-moves-after", "40"}},
                                         Chat{"richedit",
                                              {"--richedit", "--focus-moves-after", "40"}}),
                         chatName);

// Chats whose keys reach no box that could be checked: a box that tells its text and takes none
// of the line, or no box holding the focus.
using NothingArrivesTest = UnusualChatTest;

TEST_P(NothingArrivesTest, NoEnterIsPressedAndTheUserIsTold) {
  const Outcome sent = send(u"abc");
  EXPECT_FALSE(sent.ok) << "the line was reported sent";
  const bool noFocus = GetParam().name == "no_focus";
  EXPECT_EQ(sent.message, noFocus ? messages::noFocusedBox() : messages::lineDidNotArrive());
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed";
}

INSTANTIATE_TEST_SUITE_P(
    WindowsChats, NothingArrivesTest,
    testing::Values(Chat{"answering", {"--custom-text", "--take-none", "--draft", "my draft"}},
                    Chat{"accessible",
                         {"--custom-accessible", "--take-none", "--draft", "my draft"}},
                    Chat{"no_focus", {"--no-focus"}}),
    chatName);

// A box that its program keeps changing and that takes none of the line: the send ends with no
// Enter, instead of waiting as long as the box changes (the harness cuts the driver off after
// 120 s).
TEST(ChurningBoxTest, TheSendActionEndsWithNoEnterInsteadOfWaitingOnTheBox) {
  WineDesktop wine;
  const Receiver chat = wine.startReceiver("VPlaces", WineControl::Edit, "chat.txt",
                                           {"--churn", "--take-none", "--draft", "my draft"});
  ASSERT_NE(chat.window, 0u) << chat.whyNotReady;
  std::vector<Outcome> outcomes;
  ASSERT_NO_THROW(outcomes = wine.drive({"--send-line", wine.keysFile(u"abc")}))
      << "the send still waited on the changing box";
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes.front().ok) << "the line was reported sent";
  EXPECT_EQ(outcomes.front().kind, "NotVerified") << outcomes.front();
  EXPECT_EQ(chat.waitForOutput(1, 1s), "") << "Enter was pressed";
}

using FullBoxTest = UnusualChatTest;

TEST_P(FullBoxTest, TheMessageSaysTheBoxIsFullAndNoEnterIsPressed) {
  const Outcome sent = send(u"abcdefghijklmnopqrst");
  EXPECT_FALSE(sent.ok) << "the line was reported sent";
  EXPECT_EQ(sent.kind, "NotVerified");
  EXPECT_EQ(sent.message, messages::boxFull(12, 20));
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed";
}

INSTANTIATE_TEST_SUITE_P(WindowsBoxes, FullBoxTest,
                         testing::Values(Chat{"edit", {"--limit", "12"}},
                                         Chat{"richedit", {"--richedit", "--limit", "12"}}),
                         chatName);

// The chat closed mid-send takes its window with it: the words say so, and blame no other
// window and no administrator rights.
TEST(ChatClosedMidSendTest, TheMessageSaysTheChatClosed) {
  WineDesktop wine;
  const Receiver chat = wine.startReceiver("VPlaces", WineControl::Edit, "chat.txt");
  ASSERT_NE(chat.window, 0u) << "the receiver window did not appear";
  const auto progress = wine.desktop().tempDir() / "progress";
  const auto closed = wine.desktop().tempDir() / "closed";
  const std::u16string line = randomMix(5000, 12);
  std::vector<Outcome> outcomes;
  // The first batch waits until the chat has gone, so that the line cannot be done before.
  std::thread sender([&] {
    outcomes = wine.drive({"--progress-file", progress.string(), "--hold-batches", closed.string(),
                           "--send-line", wine.keysFile(writeKeyString(line))});
  });
  for (const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
       readFile(progress).empty() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(1ms);
  wine.desktop().kill(chat.pid);
  EXPECT_TRUE(eventually(VirtualDesktop::kPatience,
                         [&] { return wine.desktop().windowsTitled("VPlaces").empty(); }));
  std::ofstream(closed.string());
  sender.join();
  ASSERT_EQ(outcomes.size(), 1u);
  const Outcome& sent = outcomes.front();
  ASSERT_FALSE(sent.ok) << "the line was reported sent";
  EXPECT_EQ(sent.kind, "WindowNotFound") << sent;
  EXPECT_EQ(sent.message, messages::chatClosed(sent.keysTyped, toCodePoints(line).size()));
}

}  // namespace

namespace {

// A chat input that answers the accessibility question once and freezes in its next answer, for
// half a minute: the check gives up within seconds, and a stop ends the send at once. The limits,
// starting the driver under Wine included, lie well below the freeze and well above what a loaded
// machine takes: they tell a wait that gave up from one that waited the freeze out.
TEST(FrozenBoxTest, TheCheckNeitherWaitsOutTheFreezeNorAStop) {
  WineDesktop wine;
  const Receiver chat = wine.startReceiver("VPlaces", WineControl::Edit, "chat.txt",
                                           {"--freeze-accessible", "30000"});
  ASSERT_NE(chat.window, 0u) << "the receiver window did not appear";
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "a stop" : "no stop");
    std::vector<std::string> options{"--send-line", wine.keysFile(u"abc")};
    if (stop) options.insert(options.begin(), {"--stop-after", "3"});
    const auto start = std::chrono::steady_clock::now();
    const auto outcomes = wine.drive(options);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].ok) << "Enter was pressed into a box that was not checked";
    EXPECT_EQ(outcomes[0].kind, stop ? "Stopped" : "NotVerified") << outcomes[0];
    EXPECT_LT(took, 20s) << outcomes[0];
  }
  EXPECT_EQ(chat.waitForOutput(1, 1s), "") << "Enter was pressed";
}

}  // namespace

namespace {

// A chat box that reads keys rather than characters, as games and consoles do.
TEST(KeyReadingBoxTest, TheLayoutsCharactersArriveTypedWithItsKeys) {
  WineDesktop wine;
  const Receiver chat =
      wine.startReceiver("VPlaces", WineControl::Edit, "chat.txt", {"--reads-keys"});
  ASSERT_NE(chat.window, 0u) << "the receiver window did not appear";
  const std::u16string line = u"Hello, World! (a+b) = 42? {x} ~";
  const auto outcomes = wine.drive({"--send-line", wine.keysFile(writeKeyString(line))});
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].ok) << outcomes[0];
  EXPECT_EQ(chat.waitForOutput(toUtf8(line).size() + 1), toUtf8(line) + "\n");
}

}  // namespace

namespace {

// The stand-in console chat (see console_cases.h).
class ConsoleChatTest : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleChatTest, AnExactLineIsEnteredAndAnyOtherGetsNoEnter) {
  const ConsoleCase& chat = GetParam();
  WineDesktop wine;
  const Receiver console =
      startConsoleReceiver(wine.desktop(), "VPlaces", "chat.txt", chat.options);
  ASSERT_NE(console.window, 0u) << "the console chat did not appear";
  const auto outcomes = wine.drive({"--send-line", wine.keysFile(writeKeyString(chat.line))});
  ASSERT_EQ(outcomes.size(), 1u);
  const Outcome& sent = outcomes.front();
  if (chat.differsAt == 0) {
    EXPECT_TRUE(sent.ok) << sent;
    const std::string expected = toUtf8(chat.line) + "\n";
    EXPECT_EQ(console.waitForOutput(expected.size()), expected);
    return;
  }
  ASSERT_FALSE(sent.ok) << "the line was reported sent; the chat got: " << readFile(console.output);
  EXPECT_EQ(sent.kind, "NotVerified");
  EXPECT_EQ(sent.message, messages::boxDiffers(chat.differsAt, chat.holds, chat.belongs));
  EXPECT_EQ(console.waitForOutput(1, 1s), "") << "Enter was pressed";
}

INSTANTIATE_TEST_SUITE_P(WindowsConsoles, ConsoleChatTest, consoleCases(), caseName<ConsoleCase>);

}  // namespace

namespace {

// A console that hangs (its host stopped) answers no question: the check gives up within seconds,
// and nothing is typed.
TEST(FrozenConsoleTest, TheCheckGivesUpWithinSecondsAndTypesNothing) {
  WineDesktop wine;
  const Receiver console = startConsoleReceiver(wine.desktop(), "VPlaces", "chat.txt");
  ASSERT_NE(console.window, 0u) << "the console chat did not appear";
  const std::vector<pid_t> hosts = consoleHostsOf(wine.desktop());
  ASSERT_FALSE(hosts.empty()) << "no console host runs in the desktop's Wine prefix";
  FrozenProcesses frozen(hosts);
  const auto start = std::chrono::steady_clock::now();
  const auto outcomes = wine.drive({"--send-line", wine.keysFile(u"hello")});
  const auto took = std::chrono::steady_clock::now() - start;
  frozen.thaw();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].ok) << "the line was reported sent";
  EXPECT_EQ(outcomes[0].message, messages::boxUnansweredBeforeTyping()) << outcomes[0];
  EXPECT_LT(took, 20s) << outcomes[0];
  EXPECT_EQ(console.waitForOutput(1, 1s), "") << "Enter was pressed";
}

}  // namespace

namespace {

class WineCommandPromptTest : public testing::TestWithParam<CommandPromptCase> {};

TEST_P(WineCommandPromptTest, ALineRunsOnlyWhenTheConsoleHoldsItAsComposed) {
  WineDesktop wine;
  ASSERT_NE(startWineCommandPrompt(wine.desktop(), "VPlaces"), 0u) << "Wine's cmd did not appear";
  const std::filesystem::path ran = wine.desktop().tempDir() / "ran.txt";
  const std::u16string line = u"echo " + GetParam().word + u">" + toUtf16(wineDrivePath(ran));
  const auto outcomes = wine.drive({"--send-line", wine.keysFile(writeKeyString(line))});
  ASSERT_EQ(outcomes.size(), 1u);
  const Outcome& sent = outcomes.front();
  if (GetParam().entered) {
    ASSERT_TRUE(sent.ok) << sent;
    const std::string expected = toUtf8(GetParam().word) + "\r\n";
    EXPECT_TRUE(eventually(VirtualDesktop::kPatience, [&] { return readFile(ran) == expected; }))
        << "the command wrote \"" << readFile(ran) << "\"";
    return;
  }
  ASSERT_FALSE(sent.ok) << "the line was reported sent";
  EXPECT_EQ(sent.kind, "NotVerified") << sent;
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(std::filesystem::exists(ran)) << "Enter was pressed: the line ran";
}

INSTANTIATE_TEST_SUITE_P(WindowsConsoles, WineCommandPromptTest, commandPromptCases(),
                         caseName<CommandPromptCase>);

}  // namespace
