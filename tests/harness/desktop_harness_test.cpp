#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "receivers.h"
#include "virtual_desktop.h"

namespace {

TEST(VirtualDesktopTest, StartsAServerWithAWindowManagerAndFindsAWindow) {
  VirtualDesktop desktop({.windowManager = true});
  ASSERT_FALSE(desktop.display().empty());
  desktop.spawn({"xterm", "-T", "harness check", "-e", "sleep", "60"});
  const auto window = desktop.waitForWindow("harness check");
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(desktop.focus(window));
  EXPECT_TRUE(desktop.focusIsIn(window));
  EXPECT_FALSE(desktop.anyKeyDown());
  EXPECT_TRUE(desktop.iconify(window));
}

// A receiver that ends before its window opens (Wine's client losing its server, say) ends the
// wait for it at once, and the failure says that it exited, with its status and its last words.
TEST(VirtualDesktopTest, TheWaitForAReceiverEndsWhenItsProcessExits) {
  VirtualDesktop desktop({.windowManager = true});
  Receiver receiver;
  receiver.pid = desktop.spawn(
      {"sh", "-c", "echo 'wine client error:0: recvmsg: Connection reset by peer' >&2; exit 3"});
  receiver = awaitReceiver(desktop, receiver, "never shown");
  EXPECT_EQ(receiver.window, 0u);
  EXPECT_EQ(receiver.whyNotReady.rfind("the receiver \"never shown\" exited before it showed a "
                                       "window: process " +
                                           std::to_string(receiver.pid) + " exited with status 3",
                                       0),
            0u)
      << receiver.whyNotReady;
  EXPECT_NE(receiver.whyNotReady.find("recvmsg: Connection reset by peer"), std::string::npos)
      << receiver.whyNotReady;
}

#if WINE_RECEIVER_BUILT
// The processes, not yet ended, whose WINEPREFIX is this prefix: Wine hands it to every process
// of the prefix.
std::vector<pid_t> processesOf(const std::string& prefix) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environment = readFile(entry.path() / "environ");
    if (environment.find(std::string("WINEPREFIX=") + prefix + '\0') == std::string::npos &&
        !environment.starts_with("WINEPREFIX=" + prefix + '\0'))
      continue;
    const std::string stat = readFile(entry.path() / "stat");
    const std::size_t end = stat.rfind(')');
    if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z')
      found.push_back(std::stoi(name));
  }
  return found;
}

// Wine's services (services.exe, winedevice.exe...) run in sessions of their own, and after a
// killed wineserver they run on for good; a later desktop given the same display number would
// start its Wine programs among them. The desktop ends them before it frees the display.
TEST(VirtualDesktopTest, ADesktopLeavesNoProcessOfItsWinePrefixBehind) {
  std::string prefix;
  {
    VirtualDesktop desktop({.windowManager = true});
    prefix = std::string(WINE_PREFIXES) + "/display-" + desktop.display().substr(1);
    const Receiver chat = startReceiver(desktop, ReceiverKind::Wine, "harness chat");
    ASSERT_NE(chat.window, 0u) << chat.whyNotReady;
    // As the tests of a wineserver that dies do.
    for (const pid_t pid : processesOf(prefix))
      if (readFile("/proc/" + std::to_string(pid) + "/comm").starts_with("wineserver"))
        ::kill(pid, SIGKILL);
    ASSERT_FALSE(processesOf(prefix).empty()) << "the prefix had no services to leave behind";
  }
  EXPECT_EQ(processesOf(prefix), std::vector<pid_t>{}) << "processes of " << prefix << " run on";
}
#endif

TEST(VirtualDesktopTest, LayoutAndLocksShowInTheKeymapSnapshot) {
  VirtualDesktop desktop({.layout = "de"});
  const std::string german = desktop.keymap();
  EXPECT_NE(german.find("adiaeresis"), std::string::npos);
  desktop.setLayout("us");
  EXPECT_EQ(desktop.keymap().find("adiaeresis"), std::string::npos);

  EXPECT_EQ(desktop.lockedModifiers() & 2u, 0u);
  desktop.setCapsLock(true);
  EXPECT_EQ(desktop.lockedModifiers() & 2u, 2u);
  desktop.setCapsLock(false);
  EXPECT_EQ(desktop.lockedModifiers() & 2u, 0u);
}

TEST(VirtualDesktopTest, ScreenshotIsAPng) {
  VirtualDesktop desktop;
  const auto png = desktop.tempDir() / "screen.png";
  desktop.screenshot(png);
  std::ifstream in(png, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

}  // namespace

namespace {

// The compositors users run, each with its own Xwayland, runtime directory and D-Bus session: a
// window opens there, and mutter and KWin give it the focus on request (weston's window manager
// takes no such requests).
class CompositorHarnessTest : public testing::TestWithParam<VirtualDesktop::Session> {};

TEST_P(CompositorHarnessTest, StartsTheCompositorWithItsXwaylandAndFindsAWindow) {
  VirtualDesktop desktop({.session = GetParam()});
  ASSERT_FALSE(desktop.display().empty());
  EXPECT_EQ(desktop.waylandDisplay(), "wayland-test");
  desktop.spawn({"xterm", "-T", "harness check", "-e", "sleep", "60"});
  const auto window = desktop.waitForWindow("harness check");
  ASSERT_NE(window, 0u);
  if (GetParam() != VirtualDesktop::Session::Weston) {
    EXPECT_TRUE(desktop.focus(window));
  }
  EXPECT_FALSE(desktop.anyKeyDown());
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorHarnessTest,
                         testing::Values(VirtualDesktop::Session::Mutter,
                                         VirtualDesktop::Session::KWin,
                                         VirtualDesktop::Session::Weston),
                         [](const auto& info) -> std::string {
                           switch (info.param) {
                             case VirtualDesktop::Session::Mutter:
                               return "mutter";
                             case VirtualDesktop::Session::KWin:
                               return "kwin";
                             case VirtualDesktop::Session::Weston:
                               return "weston";
                             default:
                               return "xvfb";
                           }
                         });

}  // namespace
