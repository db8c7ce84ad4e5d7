#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_driver.h"
#include "receivers.h"
#include "virtual_desktop.h"

namespace {

using WindowId = VirtualDesktop::WindowId;
using namespace std::chrono_literals;

// The real zornivex.exe under Wine on a private X server with openbox, in the Wine prefix of that
// display, where the stand-in chat windows run too; driven with xdotool as a person would.
class WindowsProgramTest : public ::testing::Test {
 protected:
  VirtualDesktop desktop{VirtualDesktop::Options{.windowManager = true}};

  ProgramDriver program{desktop, {RUN_IN_WINE, ZORNIVEX_EXE}, {}, std::chrono::seconds(120)};

  // Starts a stand-in chat window (the edit-control one, or with "--richedit" the RichEdit one)
  // and waits for it; window is 0 when it did not appear.
  Receiver startChat(const std::string& title, const std::string& file = "received.txt",
                     const std::vector<std::string>& options = {}) {
    Receiver chat;
    chat.output = desktop.tempDir() / file;
    { std::ofstream create(chat.output); }
    std::vector<std::string> argv = {WINE_RECEIVER, title, chat.output.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    desktop.spawn(argv, {{"LC_ALL", "C.UTF-8"}});
    chat.window = desktop.waitForWindow(title, 120s);
    return chat;
  }

  // How often the chat window was activated, as it records it.
  std::size_t activations(const std::filesystem::path& file) {
    const std::string text = readFile(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

// Into the edit control and into the RichEdit control that chat programs use for their input.
class WindowsProgramSendTest : public WindowsProgramTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowsProgramSendTest, TypedCharactersArriveAsGlyphStringsAndASecondClickSendsThemAgain) {
  std::vector<std::string> options;
  if (std::string(GetParam()) == "richedit") options.push_back("--richedit");
  const Receiver chat = startChat("VPlaces", "received.txt", options);
  ASSERT_NE(chat.window, 0u);
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u) << "the main window did not appear after the notice";

  const std::u16string typed = u"Hello, VPlaces! (ZORNIVEX) +~{}[] 2026";
  program.typeIntoText1(window, toUtf8(typed));
  program.clickAt(window, kCmdButton);
  const std::string line = receivedFor(typed) + lineEnd(ReceiverKind::Wine);
  EXPECT_TRUE(sameText(chat.waitForOutput(line.size()), line));

  program.clickAt(window, kCmdButton);
  EXPECT_TRUE(sameText(chat.waitForOutput(2 * line.size()), line + line));
}

INSTANTIATE_TEST_SUITE_P(Receivers, WindowsProgramSendTest, ::testing::Values("edit", "richedit"),
                         [](const auto& info) { return std::string(info.param); });

// Wine brings a window forward for Windows programs without telling the X window manager, so the
// order shows in what the chat window itself records: it is activated while the notice waits.
TEST_F(WindowsProgramTest, StartUpActivatesTheChatWindowBeforeTheNoticeAndOpensTheWindowAfterIt) {
  const std::filesystem::path activationsFile = desktop.tempDir() / "activations.txt";
  const Receiver chat =
      startChat("VPlaces", "received.txt", {"--activations", activationsFile.string()});
  const Receiver other = startChat("Notes", "notes.txt");
  ASSERT_NE(chat.window, 0u);
  ASSERT_NE(other.window, 0u);
  ASSERT_TRUE(desktop.focus(other.window));
  const std::size_t before = activations(activationsFile);

  const WindowId notice = program.startProgram();
  ASSERT_NE(notice, 0u) << "the notice did not appear";
  const auto activated = [&] { return activations(activationsFile) > before; };
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       !activated() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(activated()) << "the chat window was not brought forward before the notice";
  EXPECT_TRUE(desktop.windowsTitled(kMainWindowTitle).empty())
      << "the main window opened before the notice was dismissed";

  program.dismiss(notice);
  EXPECT_NE(desktop.waitForWindow(kMainWindowTitle), 0u)
      << "the main window did not appear after the notice";
}

TEST_F(WindowsProgramTest, WithoutAChatWindowItStartsAndAClickSaysSoAndTypesNothing) {
  const Receiver other = startChat("Notes", "notes.txt");
  ASSERT_NE(other.window, 0u);
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u) << "without a chat window the program must still start";

  program.typeIntoText1(window, "ab");
  program.clickAt(window, kCmdButton);
  const WindowId message = program.waitForMessage();
  ASSERT_NE(message, 0u) << "no message said that the chat window is missing";
  EXPECT_EQ(other.waitForOutput(1, 700ms), "") << "keys went to a window that is not the chat";

  program.dismiss(message);
  EXPECT_EQ(desktop.waitForWindow(kMainWindowTitle), window) << "the window must stay open";
}

TEST_F(WindowsProgramTest, MalformedHandEditIsReportedTypesNothingAndCanBeCorrected) {
  const Receiver chat = startChat("VPlaces");
  ASSERT_NE(chat.window, 0u);
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u);

  program.typeIntoText1(window, "ab");
  program.breakComposedLine(window);
  program.clickAt(window, kCmdButton);
  const WindowId message = program.waitForMessage();
  ASSERT_NE(message, 0u) << "no message said that the line is malformed";
  EXPECT_EQ(chat.waitForOutput(1, 700ms), "");

  program.dismiss(message);
  ASSERT_NE(desktop.waitForWindow(kMainWindowTitle), 0u);
  program.mendComposedLine(window);
  program.clickAt(window, kCmdButton);
  const std::string line = receivedFor(u"ab") + lineEnd(ReceiverKind::Wine);
  EXPECT_EQ(chat.waitForOutput(line.size()), line);
}

}  // namespace
