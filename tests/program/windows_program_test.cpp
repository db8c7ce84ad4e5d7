#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "messages.h"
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

  ProgramDriver program{desktop, {RUN_IN_WINE, ZORNIVEX_EXE}, {}, VirtualDesktop::kPatience};
  // The same program with its debugger output (OutputDebugString) kept in a file, as a user
  // would read it with a debug viewer.
  const std::filesystem::path wineLog = desktop.tempDir() / "wine.log";
  ProgramDriver logged{
      desktop,
      {"sh", "-c", "exec \"$0\" \"$1\" 2>\"$2\"", RUN_IN_WINE, ZORNIVEX_EXE, wineLog.string()},
      {{"RUN_IN_WINE_DEBUG", "warn+seh"}},
      VirtualDesktop::kPatience};

  Receiver startChat(const std::string& title, const std::string& file,
                     const std::vector<std::string>& options = {}) {
    return startReceiver(desktop, ReceiverKind::Wine, title, file, options);
  }

  // How often the chat window was activated, as it records it.
  std::size_t activations(const std::filesystem::path& file) {
    const std::string text = readFile(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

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
  for (const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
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

// A click on Send that comes straight from the chat window. Under Wine each program follows the X
// focus when it reads its X events: a chat still busy with the click into its box reads that it
// lost the focus only after ZORNIVEX has made it the foreground window, and Wine then hands the
// foreground to the desktop, which stopped the send with 0 characters typed.
TEST_F(WindowsProgramTest, AClickOnSendStraightFromTheChatWindowTypesTheLine) {
  const Receiver chat = startChat("VPlaces", "received.txt", {"--busy-after-click", "500"});
  ASSERT_NE(chat.window, 0u);
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u);
  // Below the program's window, so that neither covers the other.
  program.xdotool({"windowmove", std::to_string(chat.window), "0", "300"});
  program.typeIntoText1(window, "straight from the chat");
  const std::string line = receivedFor(u"straight from the chat") + lineEnd(ReceiverKind::Wine);

  constexpr int kIntoTheChatsBox[] = {20, 20};
  for (std::size_t sends = 1; sends <= 3; ++sends) {
    program.clickAt(chat.window, kIntoTheChatsBox);
    program.clickAt(window, kCmdButton);
    EXPECT_EQ(chat.waitForOutput(sends * line.size(), 15s).size(), sends * line.size())
        << "send " << sends << " did not arrive";
    if (const auto messages = desktop.windowsTitled(kProductName); !messages.empty()) {
      ADD_FAILURE() << "send " << sends << " ended in a message";
      program.dismiss(messages.front());
    }
  }
  EXPECT_EQ(readFile(chat.output), line + line + line);
}

// What the program writes with OutputDebugString, as Wine shows it: the same lines as the Linux
// program's log, each after its local time (taken off here; a line without one is marked), and
// the durations masked.
std::vector<std::string> debugOutput(const std::filesystem::path& wineLog) {
  static const std::regex written(
      R"re(warn:seh:OutputDebugStringA "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )?(.*)\\n"$)re");
  std::istringstream in(readFile(wineLog));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    std::smatch found;
    if (!std::regex_search(line, found, written)) continue;
    out.push_back((found[1].matched ? "" : "(no time) ") +
                  std::regex_replace(found[2].str(), std::regex(R"(\d+\.\d\d s\b)"), "T s"));
  }
  return out;
}

TEST_F(WindowsProgramTest, TheLogGoesToTheDebuggerOutputInTheLinesOfTheLinuxProgram) {
  const WindowId window = logged.startAndDismissNotice();
  ASSERT_NE(window, 0u);
  logged.typeIntoText1(window, "ab");
  logged.clickAt(window, kCmdButton);
  const WindowId message = logged.waitForMessage();
  ASSERT_NE(message, 0u) << "no message said that the chat window is missing";
  logged.dismiss(message);

  const Receiver chat = startChat("VPlaces", "received.txt");
  ASSERT_NE(chat.window, 0u);
  ASSERT_TRUE(desktop.focus(window));
  logged.clickAt(window, kCmdButton);
  const std::string line = receivedFor(u"ab") + lineEnd(ReceiverKind::Wine);
  ASSERT_EQ(chat.waitForOutput(line.size()), line);

  std::vector<std::string> lines;
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       lines.size() < 4 && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms))
    lines = debugOutput(wineLog);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "zornivex.window: ZORNIVEX 1.00 started; keys are typed with SendInput",
                       "zornivex.delivery: at start-up no chat window was open",
                       "zornivex.delivery: the send of a line of 2 characters failed after T s: " +
                           logging::oneLine(messages::chatWindowNotFound("VPlaces", false)),
                       "zornivex.delivery: sent a line of 2 characters in T s",
                   }));
}

// A failed check's message box may quote the line, but the debugger output, which any program
// of the session can read, keeps no text the user typed: positions and counts only.
TEST_F(WindowsProgramTest, TheLogOfAFailedCheckHoldsNoneOfTheLine) {
  const Receiver chat = startChat("VPlaces", "received.txt", {"--drop", "X"});
  ASSERT_NE(chat.window, 0u);
  const WindowId window = logged.startAndDismissNotice();
  ASSERT_NE(window, 0u);
  logged.typeIntoText1(window, "pin 4711 x marks");
  logged.clickAt(window, kCmdButton);
  const WindowId message = logged.waitForMessage();
  ASSERT_NE(message, 0u) << "no message said that the box lost a character";
  logged.dismiss(message);
  EXPECT_EQ(chat.waitForOutput(1, 1s), "") << "Enter was pressed";

  // Wine shows a long line cut short and its characters beyond ASCII as escapes: the line's
  // ASCII parts are looked for.
  std::vector<std::string> failed;
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       failed.empty() && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms)) {
    std::istringstream in(readFile(wineLog));
    for (std::string line; std::getline(in, line);)
      if (line.find("OutputDebugStringA") != std::string::npos &&
          line.find("failed") != std::string::npos)
        failed.push_back(line);
  }
  ASSERT_EQ(failed.size(), 1u) << "the failure was not logged:\n" << readFile(wineLog);
  for (const char* part : {"4711", "|V|", "|<S"})
    EXPECT_EQ(failed.front().find(part), std::string::npos)
        << "the log quotes the line: " << failed.front();
}

}  // namespace
