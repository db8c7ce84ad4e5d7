#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "key_string.h"
#include "messages.h"
#include "receivers.h"
#include "rivals.h"
#include "send_action.h"
#include "test_lines.h"
#include "text_encoding.h"
#include "virtual_desktop.h"
#include "x11_delivery.h"

// Programs beside the chat that work against a send: one that takes the whole keyboard, one that
// takes single keys (a hotkey daemon), and a chat that stops reading its keys for a while.
namespace {

// The first `count` characters that the line types, as UTF-8.
std::string firstTyped(const KeyString& line, std::size_t count) {
  const auto actions = readKeyString(line).actions;
  std::u16string typed;
  for (std::size_t i = 0; i < count && i < actions.size(); ++i)
    typed += toUtf16(std::get<char32_t>(actions[i].key));
  return toUtf8(typed);
}

// A keyboard grab taken before the click, in the middle of a long line, or once the whole line
// went out: the send stops there with the message, the grabber gets no key at all, and the chat
// keeps exactly what it got before the grab, with no Enter. The line and its Enter are one request,
// so a grab after the line's last batch finds its Enter gone with that batch, or in a batch of its
// own: either way what the send reports is what the chat got.
TEST(KeyboardGrabTest, ASendStopsAtAGrabAndTheGrabberGetsNoKey) {
  struct Case {
    const char* name;
    std::optional<std::size_t> grabAfter;  // characters typed; none: grabbed before the click
  };
  // Glyph strings alone: an xterm cannot tell when it has read its keys, so the spare keys must
  // hold all the line needs at once.
  KeyString line;
  while (line.size() < 20000) line += allGlyphStrings();
  const std::size_t total = readKeyString(line).actions.size();
  for (const Case c : {Case{"before the click", std::nullopt}, Case{"mid-line", 2000},
                       Case{"after the whole line", total}}) {
    SCOPED_TRACE(c.name);
    VirtualDesktop desktop({.windowManager = true});
    const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
    ASSERT_NE(chat.window, 0u);
    auto services = makeX11DesktopServices({.display = desktop.display()});
    KeyboardGrabber grabber(desktop, !c.grabAfter);
    std::size_t typedAtGrab = 0;
    services->setProgressListener([&](std::size_t typed, std::size_t) {
      if (c.grabAfter && typed >= *c.grabAfter && typedAtGrab == 0) {
        typedAtGrab = typed;
        grabber.grab();
      }
    });

    const Result sent = sendComposedLine(line, *services);
    const bool entered = c.grabAfter == total && sent.ok();
    if (!entered) {
      ASSERT_FALSE(sent.ok()) << "success was reported";
      EXPECT_EQ(sent.failure().kind, FailureKind::KeyboardFailure);
      // With the line all typed and only its Enter left, the words say the line is in the box.
      EXPECT_EQ(sent.failure().message,
                typedAtGrab == total
                    ? messages::lineWithoutEnter(total, messages::keyboardHeldReason())
                    : messages::keyboardHeld(typedAtGrab, total));
      EXPECT_EQ(sent.failure().keysTyped, typedAtGrab);
    }
    EXPECT_EQ(grabber.finish(), 0) << "key presses that went to the grabber";

    // With the keyboard free again, a last word shows what the chat had: an Enter before it only
    // where the send said the line was sent.
    services->setProgressListener({});
    ASSERT_TRUE(services->sendKeystrokes(u"end~").ok());
    const std::string expected = firstTyped(line, typedAtGrab) + (entered ? "\r" : "") + "end\r";
    EXPECT_TRUE(sameText(chat.waitForOutput(expected.size()), expected));
  }
}

// A chat that stops reading (SIGSTOP) in the middle of a line that needs the spare keys re-mapped
// several times, and goes on 1.6 s later: the chat gets exactly the line and its Enter, or the send
// stops with a message and the chat has exactly what it was told, without Enter. Never a wrong
// character with success.
TEST(StalledReceiverTest, AChatThatStopsReadingGetsTheLineExactlyOrAMessage) {
  const std::u16string mix = randomMix(3000, 17);
  const KeyString line = writeKeyString(mix);
  struct Case {
    ReceiverKind kind;
    bool mayStop;  // a receiver that cannot tell when it has read its keys
  };
  for (const auto [kind, mayStop] :
       {Case{ReceiverKind::Qt, false}, Case{ReceiverKind::Xterm, true}}) {
    SCOPED_TRACE(receiverName(kind));
    VirtualDesktop desktop({.windowManager = true, .layout = "de"});
    const Receiver chat = startReceiver(desktop, kind, "VPlaces");
    ASSERT_NE(chat.window, 0u);
    const std::string keymapBefore = desktop.keymap();
    auto services = makeX11DesktopServices({.display = desktop.display()});
    std::thread resume;
    bool stopped = false;
    services->setProgressListener([&](std::size_t typed, std::size_t) {
      if (typed < 400 || stopped) return;
      stopped = true;
      ::kill(chat.pid, SIGSTOP);
      resume = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        ::kill(chat.pid, SIGCONT);
      });
    });

    const Result sent = sendComposedLine(line, *services);
    if (resume.joinable()) resume.join();
    services->setProgressListener({});
    if (sent.ok()) {
      EXPECT_TRUE(stopped) << "the chat was never stopped";
      const std::string expected = toUtf8(mix) + lineEnd(kind);
      EXPECT_TRUE(sameText(chat.waitForOutput(expected.size()), expected));
    } else {
      EXPECT_TRUE(mayStop) << sent.failure().message;
      std::cout << "stopped: " << sent.failure().message << "\n";
      ASSERT_TRUE(services->sendKeystrokes(u"end~").ok());
      const std::string expected =
          firstTyped(line, sent.failure().keysTyped) + "end" + lineEnd(kind);
      EXPECT_TRUE(sameText(chat.waitForOutput(expected.size()), expected));
    }
    services.reset();
    EXPECT_EQ(desktop.keymap(), keymapBefore);
  }
}

// A hotkey daemon with a passive grab on a key: a press of that key goes to the daemon, not to the
// chat. The send stops at the first key the daemon took, with no Enter, and says how much the chat
// got and which key was taken; the daemon got that one key at most. A grab on Return takes only
// the Enter: the whole line is then in the chat's box, and the message says so. A daemon that
// starts in the middle of the line, on a key already typed, takes keys of the batch under way: the
// message says how much surely arrived, without naming a key.
TEST(PassiveGrabTest, ASendStopsAtTheFirstKeyAnotherProgramTakes) {
  struct Case {
    const char* grabbed;  // the X keysym the daemon grabs
    std::u16string line;
    std::size_t typed;  // characters before the first grabbed one, or before the grab
    bool midLine;       // the daemon starts after the first batch
  };
  std::u16string withE(300, u'a');
  withE[120] = u'e';
  withE[200] = u'e';
  for (const Case& c :
       {Case{"e", withE + u"end", 120, false}, Case{"Return", u"åbc x{+}y" + withE, 0, false},
        Case{"a", withE, 200, true}}) {
    SCOPED_TRACE(c.grabbed);
    VirtualDesktop desktop({.windowManager = true});
    const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
    ASSERT_NE(chat.window, 0u);
    auto services = makeX11DesktopServices({.display = desktop.display()});
    std::optional<HotkeyDaemon> daemon;
    if (!c.midLine) daemon.emplace(desktop, std::vector<std::string>{c.grabbed});
    services->setProgressListener([&](std::size_t typed, std::size_t) {
      if (c.midLine && typed > 0 && !daemon)
        daemon.emplace(desktop, std::vector<std::string>{c.grabbed});
    });
    const KeyString line = c.line;
    const std::size_t total = readKeyString(line).actions.size();
    const bool onlyEnter = std::string(c.grabbed) == "Return";

    const Result sent = sendComposedLine(line, *services);
    ASSERT_TRUE(daemon) << "the daemon never started";
    EXPECT_FALSE(sent.ok()) << "success was reported";
    const Failure failure = sent.ok() ? Failure{} : sent.failure();
    EXPECT_EQ(failure.kind, FailureKind::KeyboardFailure);
    const std::size_t typed = onlyEnter ? total : c.typed;
    EXPECT_EQ(failure.keysTyped, typed);
    EXPECT_EQ(failure.message,
              onlyEnter   ? messages::lineWithoutEnter(total, messages::keyTakenReason("Enter"))
              : c.midLine ? messages::keyTaken(typed, total, "")
                          : messages::keyTaken(typed, total, "e"));
    const long presses = daemon->finish();
    if (c.midLine) {
      EXPECT_GT(presses, 0) << "the daemon took no key, so this showed nothing";
    } else {
      EXPECT_LE(presses, 1) << "key presses that went to the daemon";
    }
    services->setProgressListener({});

    // With the daemon gone, a last word shows what the chat had: no Enter before it.
    ASSERT_TRUE(services->sendKeystrokes(u"fin~").ok());
    const std::string received = chat.waitForEnding("fin\r");
    EXPECT_TRUE(received.starts_with(firstTyped(line, typed))) << received;
    if (!c.midLine) {
      EXPECT_TRUE(sameText(received, firstTyped(line, typed) + "fin\r"));
    }
  }
}

}  // namespace
