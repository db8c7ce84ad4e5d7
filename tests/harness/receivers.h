#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>

#include "virtual_desktop.h"

// The programs the delivery tests type into, each writing what it received to a file.
enum class ReceiverKind { Xterm, Qt, Wine };

inline const char* receiverName(ReceiverKind kind) {
  switch (kind) {
    case ReceiverKind::Xterm:
      return "xterm";
    case ReceiverKind::Qt:
      return "qt";
    case ReceiverKind::Wine:
      return "wine";
  }
  return "?";
}

// What Enter adds to the output: the terminal passes the raw carriage return on, the line edits
// write the line and a line feed.
inline std::string lineEnd(ReceiverKind kind) { return kind == ReceiverKind::Xterm ? "\r" : "\n"; }

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares texts that can be many thousands of characters long; on a difference it shows where the
// difference starts instead of both texts in full.
inline testing::AssertionResult sameText(const std::string& received, const std::string& expected) {
  if (received == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < received.size() && at < expected.size() && received[at] == expected[at]) ++at;
  const std::size_t from = at > 30 ? at - 30 : 0;
  return testing::AssertionFailure()
         << "received " << received.size() << " bytes, expected " << expected.size()
         << "; they differ from byte " << at << ": received \"" << received.substr(from, 80)
         << "\" where \"" << expected.substr(from, 80) << "\" was expected";
}

struct Receiver {
  VirtualDesktop::WindowId window = 0;
  std::filesystem::path output;
  pid_t pid = -1;  // the program that reads the window's events

  // Waits until the output has at least the expected size and stops growing, then returns it; a
  // wrong text shows in full in the test's comparison.
  std::string waitForOutput(std::size_t expectedBytes,
                            std::chrono::milliseconds timeout = VirtualDesktop::kPatience) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text = readFile(output);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string now = readFile(output);
      if (now.size() >= expectedBytes && now == text) return now;
      text = now;
    }
    return text;
  }

  // Waits until the output ends with this text (the Enter a test typed last), for a test that
  // cannot know how much arrived before it, and returns it.
  std::string waitForEnding(const std::string& ending,
                            std::chrono::milliseconds timeout = VirtualDesktop::kPatience) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text = readFile(output);
    while (!text.ends_with(ending) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      text = readFile(output);
    }
    return text;
  }
};

// Starts a receiver with the title on the desktop and waits for its window; window is 0 when it
// did not appear.
// `wineOptions` go to the Windows receiver ("--richedit", "--activations FILE").
inline Receiver startReceiver(VirtualDesktop& desktop, ReceiverKind kind, const std::string& title,
                              const std::string& fileName = "received.txt",
                              const std::vector<std::string>& wineOptions = {}) {
  Receiver receiver;
  receiver.output = desktop.tempDir() / fileName;
  { std::ofstream create(receiver.output); }
  switch (kind) {
    case ReceiverKind::Xterm:
      // Raw mode: canonical terminal input would cut lines at 4096 bytes and act on control keys.
      receiver.pid = desktop.spawn({"xterm", "-u8", "-T", title, "-e", "sh", "-c",
                                    "stty raw -echo; exec cat > \"$0\"", receiver.output.string()},
                                   {{"LC_ALL", "C.UTF-8"}});
      break;
    case ReceiverKind::Qt:
      receiver.pid =
          desktop.spawn({QT_RECEIVER, "--title", title, "--output", receiver.output.string()},
                        {{"QT_QPA_PLATFORM", "xcb"}, {"LC_ALL", "C.UTF-8"}});
      break;
    case ReceiverKind::Wine: {
      std::vector<std::string> argv = {WINE_RECEIVER, title, receiver.output.string()};
      argv.insert(argv.end(), wineOptions.begin(), wineOptions.end());
      receiver.pid = desktop.spawn(argv, {{"LC_ALL", "C.UTF-8"}});
      break;
    }
  }
  receiver.window = desktop.waitForWindow(title);
  return receiver;
}

// A program beside the chat that grabs the keyboard (as a screen locker or an open menu does) and
// counts the key presses it gets.
class KeyboardGrabber {
 public:
  // Started with `grabNow`, it holds the keyboard once the constructor returns; otherwise it waits
  // for grab().
  KeyboardGrabber(VirtualDesktop& desktop, bool grabNow)
      : status_(desktop.tempDir() / "grabber-status") {
    std::vector<std::string> argv{KEYBOARD_GRABBER, status_.string()};
    if (!grabNow) argv.push_back("--on-signal");
    pid_ = desktop.spawn(argv);
    if (grabNow) waitFor("grabbed");
  }

  void grab() {
    ::kill(pid_, SIGUSR1);
    waitFor("grabbed");
  }

  // Ends it, and returns the key presses it got; -1 when it did not say.
  long finish() {
    ::kill(pid_, SIGTERM);
    const std::string said = waitFor("presses ");
    return said.empty() ? -1 : std::stol(said.substr(8));
  }

 private:
  std::string waitFor(const std::string& start) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string now = readFile(status_);
      if (now.rfind(start, 0) == 0) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the keyboard grabber did not say \"" << start << "\"";
    return {};
  }

  std::filesystem::path status_;
  pid_t pid_ = -1;
};
