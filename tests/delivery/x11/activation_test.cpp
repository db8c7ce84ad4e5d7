#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "key_string.h"
#include "messages.h"
#include "receivers.h"
#include "text_encoding.h"
#include "virtual_desktop.h"
#include "x11_delivery.h"

namespace {

struct Desk {
  bool windowManager;
};

std::string deskName(const testing::TestParamInfo<Desk>& info) {
  return info.param.windowManager ? "openbox" : "nowm";
}

// Terminals with the given titles, each waiting silently; the one created last is on top and was
// active last.
class ActivationTest : public testing::TestWithParam<Desk> {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<VirtualDesktop>(
        VirtualDesktop::Options{.windowManager = GetParam().windowManager});
    services_ = makeX11DesktopServices({.display = desktop_->display()});
  }

  VirtualDesktop::WindowId open(const std::string& title) {
    started_.push_back(desktop_->spawn({"xterm", "-u8", "-T", title, "-e", "sleep", "600"},
                                       {{"LC_ALL", "C.UTF-8"}}));
    const auto window = desktop_->waitForWindow(title);
    EXPECT_NE(window, 0u) << title;
    EXPECT_TRUE(desktop_->focus(window)) << title;
    return window;
  }

  void closeAll() {
    for (pid_t pid : started_) desktop_->kill(pid);
    started_.clear();
  }

  std::vector<pid_t> started_;
  std::unique_ptr<VirtualDesktop> desktop_;
  std::unique_ptr<X11DesktopServices> services_;
};

TEST_P(ActivationTest, FindsTheRightWindow) {
  struct Case {
    std::vector<std::string> titles;  // opened in this order
    std::u16string asked;
    std::string chosen;
  };
  const Case cases[] = {
      {{"VPlaces", "Other"}, u"VPlaces", "VPlaces"},
      {{"vplaces", "Other"}, u"VPlaces", "vplaces"},
      {{"VPLACES - Room 12", "Other"}, u"Vplaces", "VPLACES - Room 12"},
      {{"VPlaces: lobby", "Other"}, u"VPlaces", "VPlaces: lobby"},
      // A prefix counts where the title's word ends, not inside a word.
      {{"VPlaces - Room 3", "vplaces_passwords.txt - Mousepad"}, u"VPlaces", "VPlaces - Room 3"},
      {{"ÉCRAN partagé", "Other"}, u"écran", "ÉCRAN partagé"},
      // A whole match wins over a prefix match that was active later.
      {{"VPlaces", "VPlaces - lobby"}, u"vplaces", "VPlaces"},
      // Among prefix matches, the one active last.
      {{"VPlaces one", "VPlaces two", "Other"}, u"VPlaces", "VPlaces two"},
  };
  for (const Case& c : cases) {
    std::map<std::string, VirtualDesktop::WindowId> windows;
    for (const std::string& title : c.titles) windows[title] = open(title);
    const Result result = services_->activateWindow(c.asked);
    ASSERT_TRUE(result.ok()) << toUtf8(c.asked) << ": " << result.failure().message;
    EXPECT_TRUE(desktop_->focusIsIn(windows[c.chosen])) << toUtf8(c.asked) << " -> " << c.chosen;
    EXPECT_EQ(services_->activatedWindow(), windows[c.chosen]) << c.chosen;
    EXPECT_TRUE(services_->focusIsInActivatedWindow()) << c.chosen;
    // A route that types on its own asks whether the focus is still there.
    const auto other = std::ranges::find_if(c.titles, [&](auto& t) { return t != c.chosen; });
    ASSERT_TRUE(desktop_->focus(windows[*other]));
    EXPECT_FALSE(services_->focusIsInActivatedWindow()) << c.chosen;
    closeAll();
  }
}

// A title that only begins with the wanted text, in the middle of a word, is another program's
// window (an editor holding a file named like the chat): it is never chosen.
TEST_P(ActivationTest, NoMatchingWindowIsReportedAndNothingIsFocused) {
  for (const std::string title :
       {"VPlace", "vplaces_passwords.txt - Mousepad", "VPlacesX", "VPlaces2 - Room"}) {
    const auto other = open(title);
    const Result result = services_->activateWindow(u"VPlaces");
    ASSERT_FALSE(result.ok()) << title;
    EXPECT_EQ(result.failure().kind, FailureKind::WindowNotFound) << title;
    EXPECT_EQ(result.failure().message, messages::windowNotFound("VPlaces"));
    EXPECT_TRUE(desktop_->focusIsIn(other)) << title;
    EXPECT_EQ(services_->activatedWindow(), 0u);
    EXPECT_FALSE(services_->focusIsInActivatedWindow());
    closeAll();
  }
}

// Another window takes the focus at some moment of a long send: typing stops, not one key reaches
// that window, and the message counts exactly what the chat window got.
TEST_P(ActivationTest, FocusStolenDuringALongSendStopsTyping) {
  VirtualDesktop& desktop = *desktop_;
  const std::string keymapBefore = desktop.keymap();
  Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces", "chat.txt");
  Receiver thief = startReceiver(desktop, ReceiverKind::Xterm, "Thief", "thief.txt");
  ASSERT_NE(chat.window, 0u);
  ASSERT_NE(thief.window, 0u);

  std::u16string line;
  for (int i = 0; i < 5000; ++i) line += u"abcdeåþ¢ð†";  // 50,000 characters
  std::u16string expected;
  for (const int stealAfterMs : {0, 40, 150, 260, 420}) {
    ASSERT_TRUE(services_->activateWindow(u"VPlaces").ok());
    std::thread stealer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(stealAfterMs));
      desktop.focus(thief.window);
    });
    const Result result = services_->sendKeystrokes(writeKeyString(line));
    stealer.join();
    ASSERT_FALSE(result.ok()) << "the whole line was typed before the focus moved, after "
                              << stealAfterMs << " ms";
    EXPECT_EQ(result.failure().kind, FailureKind::FocusMoved);
    // The message counts what the failure says went in (none when taken before the first key).
    const std::size_t reported = result.failure().keysTyped;
    EXPECT_EQ(result.failure().message, messages::focusMoved(reported, toCodePoints(line).size()));
    expected += line.substr(0, reported);
    EXPECT_TRUE(sameText(chat.waitForOutput(toUtf8(expected).size()), toUtf8(expected)))
        << "stolen after " << stealAfterMs << " ms";
    EXPECT_EQ(readFile(thief.output), "") << "stolen after " << stealAfterMs << " ms";
  }

  services_.reset();
  EXPECT_EQ(desktop.keysDown(), std::vector<int>{});
  EXPECT_EQ(desktop.keymap(), keymapBefore);
}

INSTANTIATE_TEST_SUITE_P(Desktops, ActivationTest, testing::Values(Desk{true}, Desk{false}),
                         deskName);

TEST(ActivationWithWindowManagerTest, BringsBackAnIconifiedWindow) {
  VirtualDesktop desktop({.windowManager = true});
  desktop.spawn({"xterm", "-T", "VPlaces", "-e", "sleep", "600"});
  const auto chat = desktop.waitForWindow("VPlaces");
  ASSERT_NE(chat, 0u);
  desktop.spawn({"xterm", "-T", "Other", "-e", "sleep", "600"});
  const auto other = desktop.waitForWindow("Other");
  ASSERT_TRUE(desktop.focus(other));
  ASSERT_TRUE(desktop.iconify(chat));
  ASSERT_TRUE(desktop.windowsTitled("VPlaces").empty()) << "an iconified window is not viewable";

  auto services = makeX11DesktopServices({.display = desktop.display()});
  const Result result = services->activateWindow(u"vplaces");
  ASSERT_TRUE(result.ok()) << result.failure().message;
  EXPECT_TRUE(desktop.focusIsIn(chat));
}

TEST(NoDisplayTest, FailsInPlainWordsAndTriesAgainOnTheNextCall) {
  unsetenv("DISPLAY");
  auto services = makeX11DesktopServices({});
  for (const Result& result :
       {services->activateWindow(u"VPlaces"), services->sendKeystrokes(u"a")}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().kind, FailureKind::NoDisplay);
    EXPECT_EQ(result.failure().message, messages::noDisplaySet());
  }

  auto unreachable = makeX11DesktopServices({.display = ":4242.7"});
  const Result result = unreachable->activateWindow(u"VPlaces");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().kind, FailureKind::NoDisplay);
  EXPECT_EQ(result.failure().message, messages::displayUnreachable(":4242.7"));

  VirtualDesktop desktop;
  desktop.spawn({"xterm", "-T", "VPlaces", "-e", "sleep", "600"});
  ASSERT_NE(desktop.waitForWindow("VPlaces"), 0u);
  setenv("DISPLAY", desktop.display().c_str(), 1);
  const Result again = services->activateWindow(u"VPlaces");
  EXPECT_TRUE(again.ok()) << again.failure().message;
  unsetenv("DISPLAY");
  services.reset();  // its connection goes before the server does
}

}  // namespace
