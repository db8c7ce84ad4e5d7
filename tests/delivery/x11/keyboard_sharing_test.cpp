#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "glyph_table.h"
#include "key_string.h"
#include "receivers.h"
#include "text_encoding.h"
#include "virtual_desktop.h"
#include "x11_delivery.h"

// The keyboard is shared: with other clients that change the layout, with a second instance of the
// program, with an instance that was killed. Each test types into an xterm on its own desktop.
namespace {

constexpr unsigned kLockMask = 2;

std::string typedText(const KeyString& line) {
  std::u16string typed;
  for (const KeyAction& action : readKeyString(line).actions)
    if (const auto* c = std::get_if<char32_t>(&action.key)) typed += toUtf16(*c);
  return toUtf8(typed);
}

// A line of glyph strings, fixed by its seed: symbols that no layout has, and many that de and us
// put on different keys ("z", "y", "(", ";").
KeyString glyphLine(std::size_t characters, unsigned seed) {
  const auto table = GlyphTable::rows();
  KeyString line;
  unsigned state = seed;
  while (toUtf16(typedText(line)).size() < characters) {
    state = state * 1103515245u + 12345u;
    line += table[(state >> 8) % table.size()].glyphs;
    line += u"zy{(};";
  }
  return line;
}

// Runs the action on a thread of its own once the file holds at least that many bytes: something
// that happens on the desktop while a send is under way.
class WhenReceived {
 public:
  WhenReceived(std::filesystem::path file, std::size_t bytes, std::function<void()> action)
      : thread_([this, file = std::move(file), bytes, action = std::move(action)] {
          while (!done_ && std::filesystem::file_size(file) < bytes)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          if (!done_) {
            action();
            happened_ = true;
          }
        }) {}
  ~WhenReceived() { finish(); }
  // Waits for the action; false when the file never grew that far.
  bool finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return happened_;
  }

 private:
  std::atomic<bool> done_ = false, happened_ = false;
  std::thread thread_;
};

class KeyboardSharingTest : public testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<VirtualDesktop>(VirtualDesktop::Options{.windowManager = true});
    chat_ = startReceiver(*desktop_, ReceiverKind::Xterm, "VPlaces");
    ASSERT_NE(chat_.window, 0u);
    ASSERT_TRUE(desktop_->focus(chat_.window));
    keymapBefore_ = desktop_->keymap();
  }

  std::unique_ptr<X11DesktopServices> services() {
    return makeX11DesktopServices({.display = desktop_->display()});
  }
  void expectBothLinesWhole(const Receiver& chat, const std::string& lineEnd, unsigned seed);

  std::unique_ptr<VirtualDesktop> desktop_;
  Receiver chat_;
  std::string keymapBefore_;
};

// The keyboard changes in the middle of a send, to another layout or to another group of the
// same layouts: what comes after is typed on the new keyboard, and every character arrives as it
// should. The chat is a Qt line edit, which reads its keys in order with the keyboard of their
// time; a program that reads its mapping ahead of its keys (xterm) turns keys still unread at the
// change into the new layout's characters, which no sender can prevent.
TEST_F(KeyboardSharingTest, AKeyboardChangeMidSendIsFollowed) {
  struct Case {
    std::vector<std::string> before;  // setxkbmap arguments at the start
    std::vector<std::string> change;  // the command that changes the keyboard mid-send
  };
  const std::string display = desktop_->display();
  const Case cases[] = {
      {{"us"}, {"setxkbmap", "-display", display, "de"}},
      {{"-layout", "us,de", "-option", "grp:caps_toggle"}, {"xdotool", "key", "ISO_Next_Group"}},
  };
  const Receiver lineEdit = startReceiver(*desktop_, ReceiverKind::Qt, "line edit", "edit.txt");
  ASSERT_NE(lineEdit.window, 0u);
  ASSERT_TRUE(desktop_->focus(lineEdit.window));
  std::string expected;
  for (const Case& c : cases) {
    std::vector<std::string> set{"setxkbmap", "-display", display, "-option", ""};
    desktop_->run(set);
    set.resize(3);
    set.insert(set.end(), c.before.begin(), c.before.end());
    desktop_->run(set);
    const std::string keymapBefore = desktop_->keymap();
    auto chat = services();
    const KeyString line = glyphLine(6000, 3);  // a line edit slows down as its text grows
    bool changed = false;
    chat->setProgressListener([&](std::size_t typed, std::size_t) {
      if (typed < 2000 || changed) return;
      desktop_->run(c.change);
      changed = true;
    });
    const Result result = chat->sendKeystrokes(line + u"{ENTER}");
    ASSERT_TRUE(changed) << "the send was over before the keyboard changed";
    ASSERT_TRUE(result.ok()) << result.failure().message;
    expected += typedText(line) + "\n";
    EXPECT_TRUE(sameText(lineEdit.waitForOutput(expected.size()), expected)) << c.change[0];

    chat.reset();
    EXPECT_EQ(desktop_->keysDown(), std::vector<int>{});
    const std::string after = desktop_->keymap();
    if (c.change[0] == "setxkbmap") desktop_->run(c.change);  // the keymap as that layout has it
    EXPECT_EQ(after, c.change[0] == "setxkbmap" ? desktop_->keymap() : keymapBefore)
        << "symbols were left on spare keycodes";
  }
}

// A closing instance whose mapping is still in place while its receiver may read it, and a new
// instance that sends meanwhile: the new one takes the keycodes over, and the closing one, once it
// goes, touches nothing it no longer owns. The lines need the spare keys re-mapped while the
// closing instance still holds some, so the chat is one that confirms what it read (a Qt line
// edit).
TEST_F(KeyboardSharingTest, AClosingInstanceLeavesTheNewOnesKeysAlone) {
  const Receiver lineEdit = startReceiver(*desktop_, ReceiverKind::Qt, "line edit", "edit.txt");
  ASSERT_NE(lineEdit.window, 0u);
  ASSERT_TRUE(desktop_->focus(lineEdit.window));
  auto closing = services();
  const KeyString first = glyphLine(3000, 5) + u"{ENTER}";
  ASSERT_TRUE(closing->sendKeystrokes(first).ok());

  auto next = services();
  const KeyString second = glyphLine(6000, 5) + u"{ENTER}";
  bool closed = false;
  next->setProgressListener([&](std::size_t typed, std::size_t) {
    if (!closed && typed >= 1000) {
      closed = true;
      closing.reset();  // it would put its keycodes back now
    }
  });
  const Result result = next->sendKeystrokes(second);
  ASSERT_TRUE(closed);
  ASSERT_TRUE(result.ok()) << result.failure().message;
  const std::string expected = typedText(first) + "\n" + typedText(second) + "\n";
  EXPECT_TRUE(sameText(lineEdit.waitForOutput(expected.size()), expected));

  next.reset();
  EXPECT_EQ(desktop_->keysDown(), std::vector<int>{});
  EXPECT_EQ(desktop_->keymap(), keymapBefore_);
}

// Two instances sending at once: one sends a long line and, once 1,000 of its characters are
// typed, a second instance sends another. Both must say sent, and the chat must hold both lines
// whole, one after the other; the keymap is back when both are gone.
void KeyboardSharingTest::expectBothLinesWhole(const Receiver& chat, const std::string& lineEnd,
                                               unsigned seed) {
  auto first = services();
  auto second = services();
  const KeyString one = glyphLine(6000, seed) + u"{ENTER}";
  const KeyString two = glyphLine(2000, seed + 1) + u"{ENTER}";
  Result secondResult = Result::success();
  std::thread secondSend;
  first->setProgressListener([&](std::size_t typed, std::size_t) {
    if (typed >= 1000 && !secondSend.joinable())
      secondSend = std::thread([&] { secondResult = second->sendKeystrokes(two); });
  });
  const Result firstResult = first->sendKeystrokes(one);
  ASSERT_TRUE(secondSend.joinable());
  secondSend.join();
  ASSERT_TRUE(firstResult.ok()) << firstResult.failure().message;
  ASSERT_TRUE(secondResult.ok()) << secondResult.failure().message;
  const std::string expected = typedText(one) + lineEnd + typedText(two) + lineEnd;
  EXPECT_TRUE(sameText(chat.waitForOutput(expected.size()), expected));

  first.reset();
  second.reset();
  EXPECT_EQ(desktop_->keymap(), keymapBefore_);
}

// The second finds the first's keycodes busy and has fewer spare ones; a chat that confirms what
// it read lets it take them as soon as they are read.
TEST_F(KeyboardSharingTest, ASecondInstanceWaitsWhileTheFirstTypes) {
  const Receiver lineEdit = startReceiver(*desktop_, ReceiverKind::Qt, "line edit", "edit.txt");
  ASSERT_NE(lineEdit.window, 0u);
  ASSERT_TRUE(desktop_->focus(lineEdit.window));
  expectBothLinesWhole(lineEdit, "\n", 8);
}

// Into a chat that cannot tell when it has read its keys (an xterm) the second waits for the
// first, and then for its keys to be free, within the patience of the other waits; it is not
// refused.
TEST_F(KeyboardSharingTest, ASecondInstanceWaitsForTheFirstIntoAnUnconfirmedChat) {
  expectBothLinesWhole(chat_, "\r", 10);
}

// An instance killed in the middle of a send leaves its remapped keycodes, Caps Lock turned off and
// perhaps a key down; the next instance puts all of it right when it starts.
TEST_F(KeyboardSharingTest, TheNextInstanceCleansUpAfterAKilledOne) {
  desktop_->setCapsLock(true);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto dying = services();
    WhenReceived kill(chat_.output, 1000, [] { raise(SIGKILL); });
    (void)dying->sendKeystrokes(glyphLine(30000, 4));
    kill.finish();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the instance was not killed mid-send";
  ASSERT_NE(desktop_->keymap(), keymapBefore_) << "the killed instance left nothing to clean up";
  ASSERT_EQ(desktop_->lockedModifiers() & kLockMask, 0u);
  desktop_->run({"xdotool", "keydown", "shift"});  // as a kill mid-batch leaves it

  auto next = services();
  ASSERT_TRUE(next->activateWindow(u"VPlaces").ok());
  EXPECT_EQ(desktop_->keysDown(), std::vector<int>{});
  EXPECT_EQ(desktop_->keymap(), keymapBefore_);
  EXPECT_EQ(desktop_->lockedModifiers() & kLockMask, kLockMask);
  desktop_->setCapsLock(false);
}

// A send that fails early, after it took over the mapping of the send before it, still puts that
// mapping back.
TEST_F(KeyboardSharingTest, ASendThatFailsEarlyStillPutsTheMappingBack) {
  // Into a chat that confirms what it read: after one that cannot, the mapping stays until the
  // program ends.
  const Receiver lineEdit = startReceiver(*desktop_, ReceiverKind::Qt, "line edit", "edit.txt");
  ASSERT_NE(lineEdit.window, 0u);
  ASSERT_TRUE(desktop_->focus(lineEdit.window));
  auto chat = services();
  ASSERT_TRUE(chat->sendKeystrokes(glyphLine(500, 6)).ok());
  desktop_->run({"xmodmap", "-e", "clear shift"});
  const Result failed = chat->sendKeystrokes(glyphLine(500, 7));
  desktop_->run({"xmodmap", "-e", "add shift = Shift_L Shift_R"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure().kind, FailureKind::KeyboardFailure);
  // The restore comes once the receiver is done; the program goes on running meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
  while (desktop_->keymap() != keymapBefore_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(desktop_->keymap(), keymapBefore_);
}

}  // namespace
