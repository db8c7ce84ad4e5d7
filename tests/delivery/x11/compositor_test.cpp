#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "glyph_table.h"
#include "key_string.h"
#include "messages.h"
#include "receivers.h"
#include "send_action.h"
#include "test_lines.h"
#include "text_encoding.h"
#include "virtual_desktop.h"
#include "wine_route.h"
#include "x11_delivery.h"

namespace {

using Session = VirtualDesktop::Session;
using Route = WineRouteServices::Route;

// A line of 150 glyph characters as users compose them: glyph strings of random table rows, cut
// to length at a character boundary.
KeyString glyphLine(unsigned seed) {
  const auto table = GlyphTable::rows();
  std::mt19937 random(seed);
  std::u16string typed;
  while (typed.size() < 150)
    typed += toUtf16(typedText(KeyString(table[random() % table.size()].glyphs)));
  return writeKeyString(typed.substr(0, 150));
}

struct Setup {
  Session session;
  ReceiverKind receiver;
};

const char* sessionName(Session session) {
  switch (session) {
    case Session::Mutter:
      return "mutter";
    case Session::KWin:
      return "kwin";
    case Session::Weston:
      return "weston";
    case Session::Xvfb:
      break;
  }
  return "xvfb";
}

std::string setupName(const testing::TestParamInfo<Setup>& info) {
  return std::string(sessionName(info.param.session)) + "_" + receiverName(info.param.receiver);
}

// The chat window on the Xwayland of a real compositor, brought forward as a send does, then three
// sends of the same kind of line: the X11 route into X11 receivers, our helper into the Wine one.
// The compositor's own keymap stays: it is the one Xwayland has in a user's session.
class CompositorDeliveryTest : public testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (GetParam().receiver == ReceiverKind::Wine && !WINE_RECEIVER_BUILT)
      GTEST_SKIP() << "this build has no Windows receiver (MinGW-w64 was not found)";
    desktop_ =
        std::make_unique<VirtualDesktop>(VirtualDesktop::Options{.session = GetParam().session});
    chat_ = startReceiver(*desktop_, GetParam().receiver, "VPlaces - chat");
    ASSERT_NE(chat_.window, 0u) << "the receiver window did not appear";
    // The core keyboard takes the keymap of the device that sent the last key: the compositor's
    // for the user's keys, Xwayland's own for XTest's, which under KWin differ in their names and
    // details. The one to put back is the one typing starts from, after one XTest key.
    ASSERT_TRUE(desktop_->focus(chat_.window));
    desktop_->run({"xdotool", "key", "shift"});
    keymapBefore_ = desktop_->keymap();
  }

  void TearDown() override {
    if (!desktop_) return;
    EXPECT_EQ(desktop_->keysDown(), std::vector<int>{});
    EXPECT_TRUE(desktop_->keymap() == keymapBefore_) << "the keymap was not put back as it was";
  }

  std::unique_ptr<VirtualDesktop> desktop_;
  Receiver chat_;
  std::string keymapBefore_;
};

TEST_P(CompositorDeliveryTest, ThreeSendsOf150GlyphCharactersArriveExactly) {
  auto services =
      makeWineRouteServices({.display = desktop_->display(), .helper = {}, .waylandSession = true});
  std::string expected;
  for (unsigned send = 0; send < 3; ++send) {
    const KeyString line = glyphLine(send + 1);
    const Result sent = sendComposedLine(line, *services);
    ASSERT_TRUE(sent.ok()) << "send " << send + 1 << ": " << sent.failure().message;
    EXPECT_EQ(services->lastRoute(),
              GetParam().receiver == ReceiverKind::Wine ? Route::Wine : Route::X11)
        << services->whyNotWine();
    expected += typedText(line) + lineEnd(GetParam().receiver);
    EXPECT_TRUE(sameText(chat_.waitForOutput(expected.size()), expected)) << "send " << send + 1;
  }
  services.reset();
}

// The chat window can be a native Wayland window there, which no X11 client can see: the message
// says that only X11 windows can be reached.
TEST(CompositorSessionTest, WithoutAnX11ChatWindowTheMessageSaysOnlyX11WindowsCanBeReached) {
  VirtualDesktop desktop({.session = Session::Mutter});
  const Receiver other = startReceiver(desktop, ReceiverKind::Xterm, "Notes");
  ASSERT_NE(other.window, 0u);
  auto services =
      makeWineRouteServices({.display = desktop.display(), .helper = {}, .waylandSession = true});
  const Result sent = sendComposedLine(u"åþ¢", *services);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.failure().kind, FailureKind::WindowNotFound);
  EXPECT_EQ(sent.failure().message, messages::chatWindowNotFound("VPlaces", true));
  EXPECT_EQ(other.waitForOutput(1, std::chrono::milliseconds(500)), "");
}

// weston's window manager brings no window forward on request and undoes any focus change it did
// not make, and a click into the chat first does not help, as the click on Send takes the keyboard
// back: the message must not advise that click.
TEST(CompositorSessionTest, WestonRefusesActivationAndTheMessageGivesAdviceThatWorksThere) {
  VirtualDesktop desktop({.session = Session::Weston});
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  auto services =
      makeWineRouteServices({.display = desktop.display(), .helper = {}, .waylandSession = true});
  const Result sent = sendComposedLine(u"åþ¢", *services);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.failure().kind, FailureKind::NotBroughtForward);
  EXPECT_EQ(sent.failure().message,
            "The window \"VPlaces\" was found, but the window manager of this desktop (Weston WM) "
            "lets no program bring a window to the front, so nothing was typed. Clicking that "
            "window first does not help: the click on Send takes the keyboard back.\nRun the chat "
            "program and ZORNIVEX on a desktop that brings windows forward when asked (GNOME, KDE "
            "Plasma, or an X11 desktop), or type the line into the chat window yourself.");
  EXPECT_EQ(chat.waitForOutput(1, std::chrono::milliseconds(500)), "");
}

// Xwayland has a keyboard of its own for the user's keys, with the compositor's keymap, beside the
// XTest keyboard that types, and the core keyboard has the keymap of the one that sent the last
// key: at first the user's. The text must arrive exactly all the same, and the sends must leave
// the user's keyboard exactly as it was.
TEST(CompositorSessionTest, SendsLeaveTheUsersOwnKeyboardAsItWasOnKWinWithAGermanLayout) {
  VirtualDesktop desktop({.layout = "de", .session = Session::KWin});
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  ASSERT_TRUE(desktop.focus(chat.window));
  // Every keyboard the server has, by its XInput id, but the core one (3): that one takes the
  // keymap of the keyboard that sent the last key, as a user's key or ours comes.
  const auto keyboards = [&] {
    std::vector<std::pair<int, std::string>> maps;
    for (int id = 4; id < 16; ++id) {
      try {
        maps.emplace_back(
            id, desktop.run({"xkbcomp", "-i", std::to_string(id), "-xkb", desktop.display(), "-"}));
      } catch (const std::runtime_error&) {
      }
    }
    return maps;
  };
  const auto before = keyboards();
  ASSERT_TRUE(std::ranges::any_of(before, [](const auto& keyboard) {
    return keyboard.second.find("adiaeresis") != std::string::npos;
  })) << "KWin did not give Xwayland the German keymap";

  auto services =
      makeWineRouteServices({.display = desktop.display(), .helper = {}, .waylandSession = true});
  std::string expected;
  for (unsigned send = 0; send < 3; ++send) {
    const KeyString line = glyphLine(send + 11);
    const Result sent = sendComposedLine(line, *services);
    ASSERT_TRUE(sent.ok()) << sent.failure().message;
    expected += typedText(line) + "\r";
  }
  EXPECT_TRUE(sameText(chat.waitForOutput(expected.size()), expected));
  services.reset();
  const auto after = keyboards();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(after[i].second == before[i].second)
        << "the keymap of keyboard " << before[i].first << " changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorDeliveryTest,
                         testing::Values(Setup{Session::Mutter, ReceiverKind::Xterm},
                                         Setup{Session::Mutter, ReceiverKind::Qt},
                                         Setup{Session::Mutter, ReceiverKind::Wine},
                                         Setup{Session::KWin, ReceiverKind::Xterm},
                                         Setup{Session::KWin, ReceiverKind::Qt},
                                         Setup{Session::KWin, ReceiverKind::Wine}),
                         setupName);

}  // namespace
