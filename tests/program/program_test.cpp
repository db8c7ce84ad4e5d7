#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <ios>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "frm_main_texts.h"
#include "glyph_table.h"
#include "key_string.h"
#include "program_driver.h"
#include "receivers.h"
#include "rivals.h"
#include "text_encoding.h"
#include "virtual_desktop.h"

#include <sys/wait.h>

namespace {

using WindowId = VirtualDesktop::WindowId;
using namespace std::chrono_literals;

// The real program on a private X server with openbox, driven with xdotool as a person would.
class ProgramTest : public ::testing::Test {
 protected:
  VirtualDesktop desktop{VirtualDesktop::Options{.windowManager = true}};
  ProgramDriver program{desktop,
                        {ZORNIVEX_PROGRAM},
                        {{"QT_QPA_PLATFORM", "xcb"}, {"LC_ALL", "C.UTF-8"}},
                        VirtualDesktop::kPatience};

  // How the program ended, once it has; it is left to the desktop to reap at teardown.
  std::optional<siginfo_t> waitForExit(std::chrono::seconds timeout) {
    for (const auto deadline = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      siginfo_t ended{};
      if (waitid(P_PID, static_cast<id_t>(program.pid()), &ended, WEXITED | WNOHANG | WNOWAIT) ==
              0 &&
          ended.si_pid == program.pid()) {
        return ended;
      }
    }
    return std::nullopt;
  }
};

TEST_F(ProgramTest, StartUpActivatesTheChatWindowBeforeTheNoticeAndOpensTheWindowAfterIt) {
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  const Receiver other = startReceiver(desktop, ReceiverKind::Xterm, "Notes", "notes.txt");
  ASSERT_NE(chat.window, 0u);
  ASSERT_NE(other.window, 0u);
  ASSERT_TRUE(desktop.focus(other.window));

  const WindowId notice = program.startProgram();
  ASSERT_NE(notice, 0u) << "the notice did not appear";
  // While the notice waits, the chat window has already been brought above the window that had
  // the focus, and the main window is not there yet.
  const std::vector<WindowId> order = desktop.stackingOrder();
  const auto chatAt = std::find(order.begin(), order.end(), chat.window);
  const auto otherAt = std::find(order.begin(), order.end(), other.window);
  ASSERT_NE(chatAt, order.end());
  ASSERT_NE(otherAt, order.end());
  EXPECT_GT(chatAt, otherAt) << "the chat window was not brought forward at start-up";
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(desktop.windowsTitled(kMainWindowTitle).empty())
      << "the main window opened before the notice was dismissed";

  program.dismiss(notice);
  EXPECT_NE(desktop.waitForWindow(kMainWindowTitle), 0u)
      << "the main window did not appear after the notice";
}

TEST_F(ProgramTest, TerminatedMidSendItReleasesTheKeysAndPutsTheKeymapBack) {
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  const std::string keymapBefore = desktop.keymap();
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u);

  // Eight characters that no key of the US layout types, doubled twelve times by copy and paste
  // into the composed line: 32,768 characters, all typed on remapped keys.
  program.typeIntoText1(window, "abcdefty");
  program.clickAt(window, kText3);
  std::vector<std::string> doubling = {"key"};
  for (int i = 0; i < 12; ++i)
    doubling.insert(doubling.end(), {"ctrl+a", "ctrl+c", "End", "ctrl+v"});
  program.xdotool(doubling);
  std::string line;
  for (int i = 0; i < 4096; ++i) line += receivedFor(u"abcdefty");

  program.clickAt(window, kCmdButton);
  for (const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
       readFile(chat.output).empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(readFile(chat.output).empty()) << "the send did not begin";
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);

  const std::optional<siginfo_t> ended = waitForExit(VirtualDesktop::kPatience);
  ASSERT_TRUE(ended) << "the program did not end after SIGTERM";
  EXPECT_EQ(ended->si_code, CLD_EXITED) << "killed by signal " << ended->si_status;
  EXPECT_EQ(ended->si_status, 128 + SIGTERM);
  EXPECT_EQ(desktop.keysDown(), std::vector<int>{}) << "keys were left pressed";
  EXPECT_TRUE(sameText(desktop.keymap(), keymapBefore)) << "the keyboard mapping was not put back";
  const std::string received = chat.waitForOutput(0, 500ms);
  EXPECT_EQ(received, (line + lineEnd(ReceiverKind::Xterm)).substr(0, received.size()))
      << "what arrived is not the start of the line";
}

// Another program holds the whole keyboard when Send is clicked (a menu left open, a screen lock):
// it gets no key, the chat gets nothing, and a message says why. With the keyboard free again the
// next click sends the line.
TEST_F(ProgramTest, AKeyboardHeldByAnotherProgramGetsNoKeyAndAMessageSaysWhy) {
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u);
  const std::u16string typed = u"Hello, VPlaces! +~{}[] 2026";
  program.typeIntoText1(window, toUtf8(typed));

  KeyboardGrabber grabber(desktop, true);
  program.clickAt(window, kCmdButton);
  const WindowId message = program.waitForMessage();
  EXPECT_NE(message, 0u) << "no message said that another program holds the keyboard";
  EXPECT_EQ(grabber.finish(), 0) << "key presses that went to the grabber";
  EXPECT_EQ(chat.waitForOutput(1, 700ms), "") << "the chat got keys";
  ASSERT_NE(message, 0u);

  program.dismiss(message);
  ASSERT_NE(desktop.waitForWindow(kMainWindowTitle), 0u);
  program.clickAt(window, kCmdButton);
  const std::string line = receivedFor(typed) + lineEnd(ReceiverKind::Xterm);
  EXPECT_TRUE(sameText(chat.waitForOutput(line.size()), line));
}

TEST_F(ProgramTest, InterruptAndHangUpEndItInOrderDuringTheNoticeAndAfter) {
  struct Case {
    int signal;
    bool dismissNotice;
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGHUP, true}, Case{SIGINT, true}}) {
    SCOPED_TRACE("signal " + std::to_string(c.signal) + (c.dismissNotice ? " after" : " during") +
                 " the notice");
    const WindowId notice = program.startProgram();
    ASSERT_NE(notice, 0u);
    if (c.dismissNotice) {
      program.dismiss(notice);
      ASSERT_NE(desktop.waitForWindow(kMainWindowTitle), 0u);
    }
    ASSERT_EQ(::kill(program.pid(), c.signal), 0);
    const std::optional<siginfo_t> ended = waitForExit(VirtualDesktop::kPatience);
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(ended->si_code, CLD_EXITED) << "killed by signal " << ended->si_status;
    EXPECT_EQ(ended->si_status, 128 + c.signal);
    if (!c.dismissNotice) {
      EXPECT_TRUE(desktop.windowsTitled(kMainWindowTitle).empty())
          << "the main window opened after the signal";
    }
    desktop.kill(program.pid());
  }
}

// A display number that no X server on this machine listens on.
std::string unusedDisplay() {
  for (int number = 4242;; ++number) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
      return ":" + std::to_string(number);
    }
  }
}

TEST(ProgramStartTest, UnreachableDisplayIsSaidInPlainWordsAndEndsWithStatusOne) {
  const std::string display = unusedDisplay();
  const std::string command = "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=" + display +
                              " '" ZORNIVEX_PROGRAM "' 2>&1 </dev/null";
  FILE* program = popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string output;
  for (char buffer[512]; const std::size_t n = std::fread(buffer, 1, sizeof buffer, program);) {
    output.append(buffer, n);
  }
  const int status = pclose(program);

  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << output;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(
      output.find("zornivex: " +
                  start_up_words::displayUnreachable(start_up_words::x11Display(display)) + "\n"),
      std::string::npos)
      << output;
}

// The processes of our Wine helper that serve this desktop's display.
std::vector<pid_t> wineHelpersOn(const std::string& display) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while it is read fails the read (ESRCH): it is no helper any more.
    try {
      if (readFile(entry.path() / "cmdline").find("zornivex-wine-bridge.exe") == std::string::npos)
        continue;
      const std::string environment = readFile(entry.path() / "environ");
      if (environment.find(std::string("DISPLAY=") + display + '\0') != std::string::npos)
        out.push_back(static_cast<pid_t>(std::stol(name)));
    } catch (const std::ios_base::failure&) {
    }
  }
  return out;
}

// Under Wine the program types through its helper in the chat's own prefix; the helper starts
// when start-up finds the chat window, and ends with the program, even when it is killed.
TEST_F(ProgramTest, IntoAWineChatWindowThroughItsOwnPrefixAndTheHelperEndsWithTheProgram) {
  const Receiver chat = startReceiver(desktop, ReceiverKind::Wine, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  const WindowId notice = program.startProgram();
  ASSERT_NE(notice, 0u);
  EXPECT_TRUE(eventually(VirtualDesktop::kPatience, [&] {
    return wineHelpersOn(desktop.display()).size() == 1;
  })) << "start-up saw the Wine chat window but started no helper for it";
  program.dismiss(notice);
  const WindowId window = desktop.waitForWindow(kMainWindowTitle);
  ASSERT_NE(window, 0u);

  const std::u16string typed = u"Wine: Hello, VPlaces! +~{}[] 2026";
  program.typeIntoText1(window, toUtf8(typed));
  program.clickAt(window, kCmdButton);
  const std::string line = receivedFor(typed) + lineEnd(ReceiverKind::Wine);
  EXPECT_EQ(chat.waitForOutput(line.size()), line);
  program.clickAt(window, kCmdButton);
  EXPECT_EQ(chat.waitForOutput(2 * line.size()), line + line);
  EXPECT_EQ(wineHelpersOn(desktop.display()).size(), 1u) << "one helper serves every send";

  ::kill(program.pid(), SIGKILL);
  EXPECT_TRUE(eventually(VirtualDesktop::kPatience, [&] {
    return wineHelpersOn(desktop.display()).empty();
  })) << "the helper outlived the program";
}

}  // namespace
