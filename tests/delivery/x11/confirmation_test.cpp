#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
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
#include "x11_confirmation.h"
#include "x11_delivery.h"

// Receivers that claim _NET_WM_PING, and what the services make of their answers and of those of
// another client in their name; a receiver that cannot confirm anything; and a chat that goes away
// while it is asked.
namespace {

enum class Answer {
  Properly,          // in the client window's own name, as EWMH asks
  Never,             // claims the protocol, never answers (a frozen or careless program)
  ForAnotherWindow,  // the right token, but naming another window: not an answer for us
};

// A plain Xlib window titled "VPlaces" that counts the pings and key presses it gets.
class PingReceiver {
 public:
  PingReceiver(const std::string& display, Answer answer) : answer_(answer) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    const Window root = DefaultRootWindow(d_);
    window_ = XCreateSimpleWindow(d_, root, 0, 0, 300, 200, 0, 0, 0xffffff);
    other_ = XCreateSimpleWindow(d_, root, 0, 0, 10, 10, 0, 0, 0);
    XStoreName(d_, window_, "VPlaces");
    Atom ping = XInternAtom(d_, "_NET_WM_PING", False);
    XSetWMProtocols(d_, window_, &ping, 1);
    XSelectInput(d_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(d_, window_);
    XSync(d_, False);
    thread_ = std::thread([this] { serve(); });
  }

  ~PingReceiver() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }

  VirtualDesktop::WindowId window() const { return window_; }
  int pings() const { return pings_; }
  int keyPresses() const { return keyPresses_; }

 private:
  void serve() {
    const Atom protocols = XInternAtom(d_, "WM_PROTOCOLS", False);
    while (!done_) {
      while (XPending(d_)) {
        XEvent event;
        XNextEvent(d_, &event);
        if (event.type == KeyPress && !IsModifierKey(XLookupKeysym(&event.xkey, 0))) ++keyPresses_;
        if (event.type != ClientMessage || event.xclient.message_type != protocols) continue;
        ++pings_;
        if (answer_ == Answer::Never) continue;
        XEvent reply = event;
        reply.xclient.window = DefaultRootWindow(d_);
        if (answer_ == Answer::ForAnotherWindow)
          reply.xclient.data.l[2] = static_cast<long>(other_);
        XSendEvent(d_, DefaultRootWindow(d_), False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &reply);
        XFlush(d_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Answer answer_;
  Display* d_ = nullptr;
  Window window_ = 0, other_ = 0;
  std::atomic<int> pings_ = 0, keyPresses_ = 0;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

// A line with more symbols than the spare keycodes hold at once, so that the mapping changes
// several times and each change asks the receiver first.
std::u16string manySymbols() {
  std::u16string line;
  for (char16_t c = 0x4E00; c < 0x4E00 + 200; ++c) line += c;
  return line;
}

// A receiver that leaves a ping unanswered, or answers it in another window's name, has not shown
// that it read its keys: no keycode changes its meaning after that (no fallback on time), and the
// send stops with a message, here before the first key.
TEST(ConfirmationTest, WithoutAnAnswerNoKeycodeChangesItsMeaning) {
  struct Case {
    Answer answer;
    bool typed;
  };
  for (const Case c : {Case{Answer::Properly, true}, Case{Answer::Never, false},
                       Case{Answer::ForAnotherWindow, false}}) {
    VirtualDesktop desktop;
    PingReceiver receiver(desktop.display(), c.answer);
    ASSERT_NE(receiver.window(), 0u);
    ASSERT_TRUE(desktop.focus(receiver.window()));
    auto services = makeX11DesktopServices({.display = desktop.display()});
    const std::u16string line = manySymbols();
    const Result result = services->sendKeystrokes(writeKeyString(line));
    services.reset();
    if (c.typed) {
      ASSERT_TRUE(result.ok()) << result.failure().message;
      EXPECT_EQ(receiver.keyPresses(), static_cast<int>(line.size()));
      EXPECT_GT(receiver.pings(), 2);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(
          result.failure().message,
          messages::receiverStalled(0, line.size(), ReceiverConfirmation::kStallLimit.count()));
      EXPECT_EQ(result.failure().keysTyped, 0u);
      EXPECT_EQ(receiver.keyPresses(), 0);
      EXPECT_EQ(receiver.pings(), 1);
    }
  }
}

// Another client that watches the answers on the root window and answers the next pings in the
// chat's name before the chat is asked: its answers confirm nothing, so the remapped keys keep
// their meaning until the chat itself has read them, and the line arrives exactly.
TEST(ConfirmationTest, AnswersForgedInTheChatsNameConfirmNothing) {
  VirtualDesktop desktop({.windowManager = true, .layout = "de"});
  const Receiver chat = startReceiver(desktop, ReceiverKind::Qt, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  PingForger forger(desktop, 300);
  auto services = makeX11DesktopServices({.display = desktop.display()});
  const std::u16string mix = randomMix(3000, 23);

  const Result sent = sendComposedLine(writeKeyString(mix), *services);
  ASSERT_TRUE(sent.ok()) << sent.failure().message;
  const std::string expected = toUtf8(mix) + "\n";
  EXPECT_TRUE(sameText(chat.waitForOutput(expected.size()), expected));
  EXPECT_GT(forger.finish(), 0) << "no answer was forged, so this showed nothing";
}

// An xterm cannot tell when it has read its keys. Stopped (as a busy program is) while the end
// of a line waits unread, it reads those keys seconds later: the remapped keycodes still mean what
// they meant when the keys were typed, however long it was stopped. They get their symbols back
// when the program ends.
TEST(ConfirmationTest, AnUnconfirmedChatReadsItsKeysLateWithTheirMeaning) {
  VirtualDesktop desktop({.windowManager = true});
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  const std::string keymapBefore = desktop.keymap();
  auto services = makeX11DesktopServices({.display = desktop.display()});
  KeyString line;
  while (line.size() < 300) line += allGlyphStrings();
  std::thread resume;
  services->setProgressListener([&](std::size_t typed, std::size_t) {
    if (typed == 0 || resume.joinable()) return;
    ::kill(chat.pid, SIGSTOP);
    resume = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      ::kill(chat.pid, SIGCONT);
    });
  });

  const Result sent = sendComposedLine(line, *services);
  ASSERT_TRUE(resume.joinable()) << "the chat was never stopped";
  resume.join();
  ASSERT_TRUE(sent.ok()) << sent.failure().message;
  const std::string expected = typedText(line) + "\r";
  EXPECT_TRUE(sameText(chat.waitForOutput(expected.size()), expected));
  services.reset();
  EXPECT_EQ(desktop.keymap(), keymapBefore);
}

// The chat closes in the middle of a line (its program was killed): the send ends there, without
// waiting for an answer that cannot come, and says that the chat window closed.
TEST(ConfirmationTest, AChatThatClosesMidLineEndsTheSendAtOnce) {
  for (const ReceiverKind kind : {ReceiverKind::Qt, ReceiverKind::Wine}) {
    SCOPED_TRACE(receiverName(kind));
    if (kind == ReceiverKind::Wine && !WINE_RECEIVER_BUILT)
      GTEST_SKIP() << "the Windows receiver was not built (no MinGW-w64)";
    VirtualDesktop desktop({.windowManager = true, .layout = "de"});
    const Receiver chat = startReceiver(desktop, kind, "VPlaces");
    ASSERT_NE(chat.window, 0u);
    auto services = makeX11DesktopServices({.display = desktop.display()});
    const std::u16string mix = randomMix(kind == ReceiverKind::Wine ? 600 : 3000, 29);
    std::size_t typedAtClose = 0;
    services->setProgressListener([&](std::size_t typed, std::size_t) {
      if (typed < 200 || typedAtClose) return;
      typedAtClose = typed;
      desktop.kill(chat.pid);
    });

    const Result sent = sendComposedLine(writeKeyString(mix), *services);
    ASSERT_NE(typedAtClose, 0u) << "the line was typed before the chat closed";
    ASSERT_FALSE(sent.ok()) << "success was reported";
    const Failure& failure = sent.failure();
    EXPECT_GE(failure.keysTyped, typedAtClose);
    EXPECT_EQ(failure.message, messages::chatClosed(failure.keysTyped, toCodePoints(mix).size()));
  }
}

}  // namespace
