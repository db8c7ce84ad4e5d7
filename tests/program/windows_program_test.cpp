#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

  ProgramDriver program{desktop, {RUN_IN_WINE, ZORNIVEX_EXE}, {}, VirtualDesktop::kPatience};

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

}  // namespace
