#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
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
  // Wine receivers: a line each time the window becomes Wine's active window, which is when keys
  // typed into it start to arrive.
  std::filesystem::path activations;
  // Empty once it takes keys; else what became of it, for the test's failure message.
  std::string whyNotReady{};

  // Waits until the window has been activated this many times in all; false on timeout, or at
  // once when `ended` says the receiver's process is gone.
  template <typename Ended = bool (*)()>
  bool waitForActivation(
      std::size_t times = 1, std::chrono::milliseconds timeout = VirtualDesktop::kPatience,
      Ended ended = [] { return false; }) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto count = [&] { return std::ranges::count(readFile(activations), '\n'); };
    while (count() < static_cast<std::ptrdiff_t>(times)) {
      if (std::chrono::steady_clock::now() >= deadline || ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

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

// After a receiver was started: waits for its window and, for a Wine receiver under a window
// manager, until it has the focus that a new window gets. A Wine window says it is active at once,
// yet on a loaded machine the X focus was seen to move to it later, away from a window that the
// test had brought forward meanwhile. So the harness gives it the focus itself first. A receiver
// that does not get there has its window 0, and the test's output says what became of it.
// A receiver whose process ends on the way (Wine's client losing its wineserver, say) ends the wait
// at once, with what it exited with.
inline Receiver awaitReceiver(VirtualDesktop& desktop, Receiver receiver,
                              const std::string& title) {
  const auto ended = [&] { return desktop.hasEnded(receiver.pid); };
  receiver.window = desktop.waitForWindow(title, VirtualDesktop::kPatience, receiver.pid);
  const bool isWine = !receiver.activations.empty() && desktop.hasWindowManager();
  if (receiver.window &&
      (!isWine || (receiver.waitForActivation(1, VirtualDesktop::kPatience, ended) &&
                   desktop.focus(receiver.window))))
    return receiver;
  const std::string what = receiver.window ? "did not take the focus" : "showed no window";
  receiver.whyNotReady =
      "the receiver \"" + title + "\" " +
      (ended() ? "exited before it " +
                     std::string(receiver.window ? "took the focus" : "showed a window")
               : what + " within " + std::to_string(VirtualDesktop::kPatience.count()) + " s") +
      ": " + desktop.whatBecameOf(receiver.pid);
  std::cerr << receiver.whyNotReady << "\n";
  receiver.window = 0;
  return receiver;
}

// Starts a receiver with the title on the desktop and waits until it takes keys; window is 0 when
// it did not get there. `wineOptions` go to the Windows receiver ("--richedit", "--activations
// FILE").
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
      // The activations tell when it takes keys; a test may want them in a file of its own.
      const auto asked = std::ranges::find(wineOptions, "--activations");
      if (asked != wineOptions.end() && asked + 1 != wineOptions.end()) {
        receiver.activations = *(asked + 1);
      } else {
        receiver.activations = receiver.output.string() + ".activations";
        argv.insert(argv.end(), {"--activations", receiver.activations.string()});
      }
      receiver.pid = desktop.spawn(argv, {{"LC_ALL", "C.UTF-8"}});
      break;
    }
  }
  return awaitReceiver(desktop, receiver, title);
}

// Wine's own command prompt, cmd in a console window of Wine's, titled `title`: a program we did
// not write that reads its lines from a console, where a line entered runs as a command. Returns
// its window once cmd has set the title and is about to show its prompt; 0 if it did not.
inline VirtualDesktop::WindowId startWineCommandPrompt(VirtualDesktop& desktop,
                                                       const std::string& title) {
  desktop.spawn({RUN_IN_WINE, "start", "cmd", "/k", "title " + title});
  return desktop.waitForWindow(title);
}

// Tests hand Wine programs Unix paths; Wine shows the Unix root as drive Z:.
inline std::string wineDrivePath(const std::filesystem::path& path) {
  std::string out = "Z:" + path.string();
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// Starts the console chat (a console window of its own, titled `title`, that reads lines with
// the console's line editing) and waits until it takes keys.
inline Receiver startConsoleReceiver(VirtualDesktop& desktop, const std::string& title,
                                     const std::string& fileName,
                                     const std::vector<std::string>& options = {}) {
  Receiver receiver;
  receiver.output = desktop.tempDir() / fileName;
  { std::ofstream create(receiver.output); }
  receiver.activations = receiver.output.string() + ".activations";
  std::vector<std::string> argv{
      RUN_IN_WINE, CONSOLE_RECEIVER,         "--title",       title,
      "--output",  receiver.output.string(), "--activations", receiver.activations.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  receiver.pid = desktop.spawn(argv, {{"LC_ALL", "C.UTF-8"}});
  return awaitReceiver(desktop, receiver, title);
}

// The console hosts of the desktop's Wine prefix (the programs that draw a console and run its
// line editing), found by their command line and their prefix.
inline std::vector<pid_t> consoleHostsOf(VirtualDesktop& desktop) {
  const std::string prefix =
      "WINEPREFIX=" + std::string(WINE_PREFIXES) + "/display-" + desktop.display().substr(1);
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (readFile(entry.path() / "cmdline").find("conhost.exe") == std::string::npos) continue;
    if (readFile(entry.path() / "environ").find(prefix + '\0') != std::string::npos)
      out.push_back(std::stoi(name));
  }
  return out;
}

// Stops the processes while it lives, as a program that hangs; thaw() lets them go on sooner.
class FrozenProcesses {
 public:
  explicit FrozenProcesses(std::vector<pid_t> pids) : pids_(std::move(pids)) {
    for (const pid_t pid : pids_) ::kill(pid, SIGSTOP);
  }
  ~FrozenProcesses() { thaw(); }
  FrozenProcesses(const FrozenProcesses&) = delete;
  FrozenProcesses& operator=(const FrozenProcesses&) = delete;
  void thaw() const {
    for (const pid_t pid : pids_) ::kill(pid, SIGCONT);
  }

 private:
  std::vector<pid_t> pids_;
};
