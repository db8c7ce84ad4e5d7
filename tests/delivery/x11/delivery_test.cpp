#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "editing_keys.h"
#include "glyph_table.h"
#include "key_string.h"
#include "messages.h"
#include "receivers.h"
#include "test_lines.h"
#include "text_encoding.h"
#include "virtual_desktop.h"
#include "x11_delivery.h"

namespace {

constexpr unsigned kLockMask = 2;  // X's Lock modifier: Caps Lock or Shift Lock

// A composed line as users make them: glyph strings of random table rows, fixed by the seed.
KeyString randomGlyphLine(std::size_t rows, unsigned seed) {
  const auto table = GlyphTable::rows();
  std::mt19937 random(seed);
  KeyString line;
  for (std::size_t i = 0; i < rows; ++i) line += table[random() % table.size()].glyphs;
  return line;
}

struct Setup {
  ReceiverKind receiver;
  bool windowManager;
  std::string layout;
};

void PrintTo(const Setup& setup, std::ostream* out) {
  *out << receiverName(setup.receiver) << ", " << setup.layout << ", "
       << (setup.windowManager ? "openbox" : "no window manager");
}

std::string setupName(const testing::TestParamInfo<Setup>& info) {
  return std::string(receiverName(info.param.receiver)) + "_" + info.param.layout + "_" +
         (info.param.windowManager ? "openbox" : "nowm");
}

// A desktop with one receiver that has the focus; at the end, no key may be down and the keymap
// must be exactly what it was before the services touched it.
class DeliveryTest : public testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (GetParam().receiver == ReceiverKind::Wine && !WINE_RECEIVER_BUILT)
      GTEST_SKIP() << "this build has no Windows receiver (MinGW-w64 was not found)";
    desktop_ = std::make_unique<VirtualDesktop>(VirtualDesktop::Options{
        .windowManager = GetParam().windowManager, .layout = GetParam().layout});
    receiver_ = startReceiver(*desktop_, GetParam().receiver, "VPlaces - chat");
    ASSERT_NE(receiver_.window, 0u) << "the receiver window did not appear";
    ASSERT_TRUE(desktop_->focus(receiver_.window));
    keymapBefore_ = desktop_->keymap();
    services_ = makeX11DesktopServices({.display = desktop_->display()});
  }

  void TearDown() override {
    services_.reset();
    if (!desktop_) return;
    EXPECT_EQ(desktop_->keysDown(), std::vector<int>{});
    EXPECT_EQ(desktop_->keymap(), keymapBefore_);
  }

  // Types the line and Enter, and returns what the receiver got.
  std::string deliver(const KeyString& line, std::size_t expectedBytes) {
    const Result typed = services_->sendKeystrokes(line);
    EXPECT_TRUE(typed.ok()) << typed.failure().message;
    const Result entered = services_->sendKeystrokes(u"{enter}");
    EXPECT_TRUE(entered.ok()) << entered.failure().message;
    return receiver_.waitForOutput(expectedBytes);
  }

  std::string end() const { return lineEnd(GetParam().receiver); }

  std::unique_ptr<VirtualDesktop> desktop_;
  Receiver receiver_;
  std::string keymapBefore_;
  std::unique_ptr<DesktopServices> services_;
};

TEST_P(DeliveryTest, EveryGlyphStringArrivesExactly) {
  const KeyString line = allGlyphStrings();
  const std::string expected = typedText(line) + end();
  EXPECT_TRUE(sameText(deliver(line, expected.size()), expected));
}

TEST_P(DeliveryTest, LongRandomMixWithAstralCharactersArrivesExactly) {
  const std::u16string mix = randomMix(3000, 7);
  if (GetParam().receiver == ReceiverKind::Xterm) {
    // An xterm cannot tell when it has read its keys, and this line needs the spare keys to change
    // their meaning on the way: it is refused whole.
    const Result typed = services_->sendKeystrokes(writeKeyString(mix));
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.failure().keysTyped, 0u);
    const std::size_t total = toCodePoints(mix).size();
    bool saysSo = false;
    for (std::size_t spareKeys = 1; spareKeys < 256; ++spareKeys)
      saysSo = saysSo || typed.failure().message ==
                             messages::tooManyForUnconfirmedReceiver(0, total, spareKeys);
    EXPECT_TRUE(saysSo) << typed.failure().message;
    ASSERT_TRUE(services_->sendKeystrokes(u"ok~").ok());
    EXPECT_EQ(receiver_.waitForOutput(2 + end().size()), "ok" + end());
    return;
  }
  const std::string expected = toUtf8(mix) + end();
  EXPECT_TRUE(sameText(deliver(writeKeyString(mix), expected.size()), expected));
}

TEST_P(DeliveryTest, CapsLockIsNeutralisedAndKeptOn) {
  desktop_->setCapsLock(true);
  const KeyString line = u"aA åÅ þÞ xyz XYZ " + allGlyphStrings();
  const std::string expected = typedText(line) + end();
  EXPECT_TRUE(sameText(deliver(line, expected.size()), expected));
  EXPECT_EQ(desktop_->lockedModifiers() & kLockMask, kLockMask);
  desktop_->setCapsLock(false);
}

TEST_P(DeliveryTest, SuccessiveCallsArriveInCallOrder) {
  std::string expected;
  for (const std::u16string part : {u"første ", u"†ƒ‡ ", u"ÅÐÞ ", u"end"}) {
    const Result typed = services_->sendKeystrokes(writeKeyString(part));
    ASSERT_TRUE(typed.ok()) << typed.failure().message;
    expected += toUtf8(part);
  }
  ASSERT_TRUE(services_->sendKeystrokes(u"~").ok());
  expected += end();
  EXPECT_TRUE(sameText(receiver_.waitForOutput(expected.size()), expected));
}

TEST_P(DeliveryTest, AHeldShiftKeyDoesNotChangeTheText) {
  desktop_->run({"xdotool", "keydown", "shift"});
  const KeyString line = u"held shift: aåÅ ‡ xyz";
  const std::string expected = typedText(line) + end();
  EXPECT_TRUE(sameText(deliver(line, expected.size()), expected));
}

TEST_P(DeliveryTest, MalformedKeysTypeNothing) {
  const Result typed = services_->sendKeystrokes(u"abc{nokey}def");
  ASSERT_FALSE(typed.ok());
  EXPECT_EQ(typed.failure().kind, FailureKind::MalformedKeys);
  EXPECT_EQ(typed.failure().message,
            messages::malformedKeys("unknown key name \"nokey\" at position 4"));
  ASSERT_TRUE(services_->sendKeystrokes(u"ok~").ok());
  EXPECT_EQ(receiver_.waitForOutput(2 + end().size()), "ok" + end());
}

// Editing keys act on a real line edit, so they are checked where the text can be edited.
class EditingTest : public DeliveryTest {};

TEST_P(EditingTest, NamedKeysWithCountsEditTheLine) {
  std::string expected;
  for (const EditingCase& c : editingCases()) {
    const Result typed = services_->sendKeystrokes(c.keys + u"{ENTER}");
    EXPECT_TRUE(typed.ok()) << typed.failure().message;
    expected += c.result + "\n";
  }
  EXPECT_TRUE(sameText(receiver_.waitForOutput(expected.size()), expected));
}

INSTANTIATE_TEST_SUITE_P(LineEdits, EditingTest,
                         testing::Values(Setup{ReceiverKind::Qt, true, "us"},
                                         Setup{ReceiverKind::Qt, false, "de"},
                                         Setup{ReceiverKind::Wine, true, "fr"}),
                         setupName);

INSTANTIATE_TEST_SUITE_P(
    Receivers, DeliveryTest,
    testing::Values(Setup{ReceiverKind::Xterm, true, "us"}, Setup{ReceiverKind::Xterm, false, "de"},
                    Setup{ReceiverKind::Xterm, true, "fr"}, Setup{ReceiverKind::Qt, true, "us"},
                    Setup{ReceiverKind::Qt, false, "fr"}, Setup{ReceiverKind::Qt, true, "de"},
                    Setup{ReceiverKind::Wine, true, "us"}, Setup{ReceiverKind::Wine, false, "de"},
                    Setup{ReceiverKind::Wine, true, "fr"}),
    setupName);

}  // namespace

namespace {

// The longest line a user can compose, and more: typed exactly, while the desktop keeps answering
// other programs (nothing grabs the server, the batches leave it room).
TEST(LongLineTest, AHundredThousandCharactersArriveWhileTheDesktopStaysResponsive) {
  VirtualDesktop desktop({.windowManager = true});
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  const std::string keymapBefore = desktop.keymap();
  auto services = makeX11DesktopServices({.display = desktop.display()});
  ASSERT_TRUE(services->activateWindow(u"VPlaces").ok());

  const KeyString line = randomGlyphLine(82000, 11);  // over 100,000 characters
  std::atomic<bool> done = false;
  std::chrono::steady_clock::duration slowest{};
  std::thread observer([&] {
    while (!done) {
      const auto start = std::chrono::steady_clock::now();
      desktop.focusedWindow();  // a round trip to the server
      slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto sendStart = std::chrono::steady_clock::now();
  const Result typed = services->sendKeystrokes(line);
  const auto sendTime = std::chrono::steady_clock::now() - sendStart;
  done = true;
  observer.join();
  ASSERT_TRUE(typed.ok()) << typed.failure().message;
  // A server held for the whole send would keep the other program waiting as long as the send;
  // measured against the send, a loaded machine slows both alike.
  EXPECT_LT(slowest, sendTime / 4)
      << "a round trip waited "
      << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms of a "
      << std::chrono::duration_cast<std::chrono::milliseconds>(sendTime).count() << " ms send";
  const std::string expected = typedText(line);
  ASSERT_GT(toUtf16(expected).size(), 100000u);
  EXPECT_TRUE(sameText(chat.waitForOutput(expected.size(), std::chrono::seconds(120)), expected));

  services.reset();
  EXPECT_EQ(desktop.keysDown(), std::vector<int>{});
  EXPECT_EQ(desktop.keymap(), keymapBefore);
}

}  // namespace

namespace {

// A long send reports its progress between batches, and stops at the next batch once the program
// asks it to (its window is closing): what went in is exactly what the chat got, and every later
// send stops at once.
TEST(StopAndProgressTest, ASendReportsProgressAndStopsWhenAsked) {
  VirtualDesktop desktop({.windowManager = true});
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  const std::string keymapBefore = desktop.keymap();
  auto services = makeX11DesktopServices({.display = desktop.display()});
  ASSERT_TRUE(services->activateWindow(u"VPlaces").ok());

  const KeyString first = randomGlyphLine(2000, 21);
  std::vector<std::size_t> reports;
  std::size_t totalSeen = 0;
  services->setProgressListener([&](std::size_t typed, std::size_t total) {
    reports.push_back(typed);
    totalSeen = total;
  });
  ASSERT_TRUE(services->sendKeystrokes(first).ok());
  const std::size_t keys = readKeyString(first).actions.size();
  EXPECT_EQ(totalSeen, keys);
  ASSERT_GT(reports.size(), 1u);
  EXPECT_TRUE(std::ranges::is_sorted(reports));
  EXPECT_EQ(reports.back(), keys);

  const KeyString second = randomGlyphLine(40000, 22);
  std::size_t typedWhenAsked = 0;
  services->setProgressListener([&](std::size_t typed, std::size_t) {
    if (typed >= 10000 && typedWhenAsked == 0) {
      typedWhenAsked = typed;
      services->requestStop();
    }
  });
  const Result stopped = services->sendKeystrokes(second);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.failure().kind, FailureKind::Stopped);
  EXPECT_EQ(stopped.failure().keysTyped, typedWhenAsked);
  std::u16string typed;
  for (const KeyAction& action : readKeyString(second).actions)
    if (typed.size() < typedWhenAsked) typed += toUtf16(std::get<char32_t>(action.key));
  const std::string expected = typedText(first) + toUtf8(typed);
  EXPECT_TRUE(sameText(chat.waitForOutput(expected.size()), expected));

  const Result later = services->sendKeystrokes(u"more");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.failure().kind, FailureKind::Stopped);
  EXPECT_EQ(later.failure().keysTyped, 0u);

  services.reset();
  EXPECT_EQ(desktop.keysDown(), std::vector<int>{});
  EXPECT_EQ(desktop.keymap(), keymapBefore);
}

}  // namespace
