#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "program_driver.h"
#include "receivers.h"
#include "text_encoding.h"
#include "virtual_desktop.h"

namespace {

using namespace std::chrono_literals;
using Session = VirtualDesktop::Session;
using WindowId = VirtualDesktop::WindowId;

struct Setup {
  Session session;
  int focusStealingPrevention;  // KWin's level; unused by mutter
};

std::string setupName(const testing::TestParamInfo<Setup>& info) {
  if (info.param.session == Session::Mutter) return "mutter";
  return "kwin_level" + std::to_string(info.param.focusStealingPrevention);
}

// The real program on the Xwayland of a real compositor, started as from the session (it sees
// WAYLAND_DISPLAY and DISPLAY), driven with xdotool.
class CompositorProgramTest : public testing::TestWithParam<Setup> {
 protected:
  VirtualDesktop desktop{
      VirtualDesktop::Options{.session = GetParam().session,
                              .kwinFocusStealingPrevention = GetParam().focusStealingPrevention}};
  ProgramDriver program{desktop, {ZORNIVEX_PROGRAM}, {{"LC_ALL", "C.UTF-8"}}, 30s};

  // True when `upper` is stacked above `lower`.
  bool above(WindowId upper, WindowId lower) {
    const std::vector<WindowId> order = desktop.stackingOrder();
    const auto u = std::find(order.begin(), order.end(), upper);
    const auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
  }
};

// Start-up: the chat comes forward over the window the user was in, then the notice opens on top
// of it with the keyboard, so the Enter meant for it closes it and goes nowhere else; then a send
// brings the chat forward again and types into it.
TEST_P(CompositorProgramTest, StartUpPutsTheNoticeOverTheChatAndASendReachesTheChat) {
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  const Receiver other = startReceiver(desktop, ReceiverKind::Xterm, "Notes", "notes.txt");
  ASSERT_NE(chat.window, 0u);
  ASSERT_NE(other.window, 0u);
  ASSERT_TRUE(desktop.focus(other.window));

  const WindowId notice = program.startProgram();
  ASSERT_NE(notice, 0u) << "the notice did not appear";
  EXPECT_TRUE(above(chat.window, other.window)) << "the chat window was not brought forward";
  EXPECT_TRUE(eventually(5s, [&] {
    return above(notice, chat.window) && desktop.focusIsIn(notice);
  })) << "the notice is not on top of the chat window with the keyboard focus";

  program.xdotool({"key", "Return"});
  const WindowId window = desktop.waitForWindow(kMainWindowTitle);
  ASSERT_NE(window, 0u) << "Enter did not close the notice";
  EXPECT_EQ(chat.waitForOutput(1, 300ms), "") << "the Enter meant for the notice went to the chat";

  const std::u16string typed = u"Hello, VPlaces! +~{}";
  program.typeIntoText1(window, toUtf8(typed));
  program.clickAt(window, kCmdButton);
  const std::string line = receivedFor(typed) + lineEnd(ReceiverKind::Xterm);
  EXPECT_EQ(chat.waitForOutput(line.size()), line);
  EXPECT_TRUE(desktop.focusIsIn(chat.window));

  // mutter names every request that comes without the time of the user's action.
  const std::string log = readFile(desktop.compositorLog());
  EXPECT_EQ(log.find("with a timestamp of 0"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorProgramTest,
                         testing::Values(Setup{Session::Mutter, 0}, Setup{Session::KWin, 0},
                                         Setup{Session::KWin, 1}, Setup{Session::KWin, 2},
                                         Setup{Session::KWin, 3}, Setup{Session::KWin, 4}),
                         setupName);

}  // namespace
