#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "eventually.h"
#include "messages.h"
#include "receivers.h"
#include "send_action.h"
#include "text_encoding.h"
#include "virtual_desktop.h"
#include "x11_delivery.h"

// Which window the line goes to: the chat window found by title, and nothing in front of it or
// beside it that is not that window: not the chat's own dialog, not another user's window with
// the same title.
namespace {

// The chat has a dialog of its own open (its settings, a file dialog): bringing the chat forward
// gives the keyboard to the dialog, and the line with its Enter would act on it. Nothing is typed,
// the message names the dialog, and the dialog is still open, empty.
TEST(ChatWindowTest, NothingIsTypedIntoADialogOfTheChat) {
  struct Case {
    const char* name;
    bool wine;
  };
  for (const Case c : {Case{"a Qt chat's settings", false}, Case{"Wine notepad's Save As", true}}) {
    SCOPED_TRACE(c.name);
    VirtualDesktop desktop({.windowManager = true});
    std::string dialogTitle;
    Receiver chat;
    if (c.wine) {
      // A new notepad asks for a file name on Ctrl+S; Enter in that dialog would save a file named
      // after the line.
      desktop.spawn({RUN_IN_WINE, "notepad"}, {{"LC_ALL", "C.UTF-8"}});
      chat.window = desktop.waitForWindow("Untitled - Notepad");
      ASSERT_NE(chat.window, 0u) << "notepad did not open";
      desktop.run({"xdotool", "set_window", "--name", "VPlaces", std::to_string(chat.window)});
      ASSERT_TRUE(desktop.focus(chat.window));
      desktop.run({"xdotool", "key", "ctrl+s"});
      dialogTitle = "Save As";
    } else {
      dialogTitle = "Settings";
      chat.output = desktop.tempDir() / "received.txt";
      { std::ofstream create(chat.output); }
      chat.pid = desktop.spawn({QT_RECEIVER, "--title", "VPlaces", "--output", chat.output.string(),
                                "--dialog", dialogTitle},
                               {{"QT_QPA_PLATFORM", "xcb"}, {"LC_ALL", "C.UTF-8"}});
      chat.window = desktop.waitForWindow("VPlaces");
      ASSERT_NE(chat.window, 0u) << desktop.whatBecameOf(chat.pid);
    }
    const auto dialog = desktop.waitForWindow(dialogTitle);
    ASSERT_NE(dialog, 0u) << "the dialog did not open";
    auto services = makeX11DesktopServices({.display = desktop.display()});

    const Result sent = sendComposedLine(u"hello", *services);
    ASSERT_FALSE(sent.ok()) << "success was reported";
    EXPECT_EQ(sent.failure().keysTyped, 0u);
    EXPECT_EQ(sent.failure().message, messages::chatDialogOpen(dialogTitle));
    EXPECT_EQ(desktop.windowsTitled(dialogTitle).size(), 1u) << "the dialog was closed";
    if (!c.wine) {
      EXPECT_EQ(readFile(chat.output), "");
    }
  }
}

// A window titled like the chat that belongs to another user's program (another login on the same
// X server, here a program run under another user id) is never typed into: with the user's own
// chat open, the line goes there, even when the other window is newer; without it, nothing is
// typed and the message says whose window it is.
TEST(ChatWindowTest, AnotherUsersWindowWithTheChatsTitleGetsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
  constexpr const char* kOtherUser = "65534";  // nobody
  for (const bool ownChatOpen : {true, false}) {
    SCOPED_TRACE(ownChatOpen ? "with the user's own chat" : "alone");
    VirtualDesktop desktop({.windowManager = true});
    Receiver own;
    if (ownChatOpen) {
      own = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
      ASSERT_NE(own.window, 0u);
    }
    // The other user's program writes where it may.
    std::filesystem::permissions(desktop.tempDir(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const auto othersOutput = desktop.tempDir() / "other-user.txt";
    { std::ofstream create(othersOutput); }
    ::chmod(othersOutput.c_str(), 0666);
    const pid_t other = desktop.spawn(
        {"setpriv", std::string("--reuid=") + kOtherUser, std::string("--regid=") + kOtherUser,
         "--clear-groups", "xterm", "-u8", "-T", "VPlaces", "-e", "sh", "-c",
         "stty raw -echo; exec cat > \"$0\"", othersOutput.string()},
        {{"LC_ALL", "C.UTF-8"}});
    const std::size_t windows = ownChatOpen ? 2 : 1;
    ASSERT_TRUE(eventually(VirtualDesktop::kPatience, [&] {
      return desktop.windowsTitled("VPlaces").size() == windows;
    })) << desktop.whatBecameOf(other);
    auto services = makeX11DesktopServices({.display = desktop.display()});

    const Result sent = sendComposedLine(u"hello", *services);
    if (ownChatOpen) {
      ASSERT_TRUE(sent.ok()) << sent.failure().message;
      EXPECT_TRUE(sameText(own.waitForOutput(6), "hello\r"));
    } else {
      ASSERT_FALSE(sent.ok()) << "success was reported";
      EXPECT_EQ(sent.failure().kind, FailureKind::NotBroughtForward);
      EXPECT_EQ(sent.failure().message, messages::chatOfAnotherUser("VPlaces", "nobody"));
    }
    // A key typed there now arrives after any of the line's: it shows what came before it.
    VirtualDesktop::WindowId othersWindow = 0;
    for (const auto window : desktop.windowsTitled("VPlaces"))
      if (window != own.window) othersWindow = window;
    ASSERT_TRUE(desktop.focus(othersWindow));
    desktop.run({"xdotool", "type", "Z"});
    const Receiver others{
        .window = othersWindow, .output = othersOutput, .pid = other, .activations = {}};
    EXPECT_EQ(others.waitForEnding("Z"), "Z") << "the other user's window got keys";
  }
}

}  // namespace
