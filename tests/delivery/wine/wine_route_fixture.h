#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "bridge_protocol.h"
#include "editing_keys.h"
#include "glyph_table.h"
#include "key_string.h"
#include "receivers.h"
#include "send_action.h"
#include "test_lines.h"
#include "text_encoding.h"
#include "virtual_desktop.h"
#include "wine_route.h"

// What the Wine route's tests share: the Wine receiver as the chat window, waits on the helper,
// and a desktop for the cases that break something on purpose.

using namespace std::chrono_literals;

using Route = WineRouteServices::Route;

inline constexpr unsigned kLockMask = 2;  // X's Lock modifier: Caps Lock or Shift Lock

using WineReceiver = Receiver;

// Starts the Wine edit-control receiver with extra options (a second prefix, a box that drops a
// character) and waits until it takes keys.
inline WineReceiver startWineReceiver(VirtualDesktop& desktop, const std::string& title,
                                      const std::string& fileName,
                                      const std::vector<std::string>& options = {},
                                      const VirtualDesktop::Environment& environment = {}) {
  WineReceiver receiver;
  receiver.output = desktop.tempDir() / fileName;
  { std::ofstream create(receiver.output); }
  receiver.activations = receiver.output.string() + ".activations";
  std::vector<std::string> argv = {WINE_RECEIVER, title, receiver.output.string(), "--activations",
                                   receiver.activations.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  VirtualDesktop::Environment env = {{"LC_ALL", "C.UTF-8"}};
  env.insert(env.end(), environment.begin(), environment.end());
  receiver.pid = desktop.spawn(argv, env);
  return awaitReceiver(desktop, receiver, title);
}

// Waits until the route's helper has told how far it got, or the time is up.
inline bool waitForProgress(const std::atomic<std::size_t>& typed,
                            std::chrono::milliseconds timeout) {
  for (const auto deadline = std::chrono::steady_clock::now() + timeout;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms))
    if (typed > 0) return true;
  return false;
}

// Waits until a process has ended: gone, or a zombie that its parent has not reaped yet.
inline bool waitUntilEnded(pid_t pid) {
  for (const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    if (!std::getline(stat, fields)) return true;
    // The state follows the command name, which is in parentheses and may hold anything.
    const std::size_t name = fields.rfind(')');
    if (name != std::string::npos && name + 2 < fields.size() && fields[name + 2] == 'Z')
      return true;
  }
  return false;
}

// One desktop with openbox and the Wine receiver, for the cases that break something on purpose.
class WineRouteFaultTest : public testing::Test {
 protected:
  void SetUp() override {
    chat_ = startWineReceiver(desktop_, "VPlaces", "chat.txt", options());
    ASSERT_NE(chat_.window, 0u) << "the Wine receiver did not appear";
  }

  virtual std::vector<std::string> options() { return {}; }

  std::unique_ptr<WineRouteServices> services(std::filesystem::path helper = {}) {
    auto made = makeWineRouteServices({.display = desktop_.display(), .helper = helper});
    const Result activated = made->activateWindow(u"VPlaces");
    EXPECT_TRUE(activated.ok()) << activated.failure().message;
    return made;
  }

  // Types a long line on another thread, so that the test can break something while it goes in.
  struct LongSend {
    std::atomic<std::size_t> typed = 0;
    std::atomic<bool> finished = false;
    Result result = Result::success();
    std::thread thread;
    // A test that stops at a failed assertion still waits for the send.
    ~LongSend() {
      if (thread.joinable()) thread.join();
    }
  };
  void startLongSend(WineRouteServices& route, LongSend& send, const KeyString& line) {
    route.setProgressListener([&send](std::size_t typed, std::size_t) { send.typed = typed; });
    send.thread = std::thread([&route, &send, line] {
      send.result = route.sendKeystrokes(line);
      send.finished = true;
    });
  }
  // Waits until the send has typed something; a send that ended first says why.
  testing::AssertionResult waitForTyping(const LongSend& send) {
    for (const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
      if (send.typed > 0) return testing::AssertionSuccess();
      if (send.finished)
        return testing::AssertionFailure()
               << "the send ended before it typed anything: "
               << (send.result.ok() ? std::string("it succeeded") : send.result.failure().message);
    }
    return testing::AssertionFailure() << "the send typed nothing within the time";
  }

  // The Wine prefix of this desktop's Wine programs, as run-in-wine chooses it.
  std::string prefix() const {
    return (std::filesystem::path(WINE_PREFIXES) / ("display-" + desktop_.display().substr(1)))
        .string();
  }

  VirtualDesktop desktop_{VirtualDesktop::Options{.windowManager = true}};
  WineReceiver chat_;
};
