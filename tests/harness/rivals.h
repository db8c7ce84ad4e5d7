#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "receivers.h"
#include "virtual_desktop.h"

// Programs beside the chat that work against a send, each started on the test's desktop, telling
// what it did through a status file, and ended (and asked for its count) by the test.
class RivalProgram {
 public:
  // Ends it and returns the number it says after `word` ("presses 12"); -1 when it did not say.
  long finish(const std::string& word) {
    ::kill(pid_, SIGTERM);
    const std::string said = waitFor(word + " ");
    return said.empty() ? -1 : std::stol(said.substr(word.size() + 1));
  }

 protected:
  RivalProgram(VirtualDesktop& desktop, const std::string& name, std::vector<std::string> argv)
      : status_(desktop.tempDir() / (name + "-status")) {
    argv.insert(argv.begin() + 1, status_.string());
    pid_ = desktop.spawn(argv);
  }

  void signal(int number) { ::kill(pid_, number); }

  std::string waitFor(const std::string& start) {
    const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string now = readFile(status_);
      if (now.rfind(start, 0) == 0) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the program did not say \"" << start << "\": " << readFile(status_);
    return {};
  }

 private:
  std::filesystem::path status_;
  pid_t pid_ = -1;
};

// A program that grabs the keyboard as a screen locker or an open menu does, and counts the key
// presses it gets instead of the window with the focus.
class KeyboardGrabber : public RivalProgram {
 public:
  // Started with `grabNow`, it holds the keyboard once the constructor returns; otherwise it waits
  // for grab().
  KeyboardGrabber(VirtualDesktop& desktop, bool grabNow)
      : RivalProgram(desktop, "grabber",
                     grabNow ? std::vector<std::string>{KEYBOARD_GRABBER}
                             : std::vector<std::string>{KEYBOARD_GRABBER, "--on-signal"}) {
    if (grabNow) waitFor("grabbed");
  }
  void grab() {
    signal(SIGUSR1);
    waitFor("grabbed");
  }
  long finish() { return RivalProgram::finish("presses"); }
};

// A hotkey daemon: a passive grab (XGrabKey) on each key named (X keysym names: "e", "Return"),
// alone and with Shift; a press of one goes to it, whichever window has the focus.
class HotkeyDaemon : public RivalProgram {
 public:
  HotkeyDaemon(VirtualDesktop& desktop, const std::vector<std::string>& keysyms)
      : RivalProgram(desktop, "hotkey-daemon", withProgram(HOTKEY_DAEMON, keysyms)) {
    waitFor("grabbed");
  }
  long finish() { return RivalProgram::finish("presses"); }

 private:
  static std::vector<std::string> withProgram(const char* program, std::vector<std::string> rest) {
    rest.insert(rest.begin(), program);
    return rest;
  }
};

// A client that watches the answers to pings on the root window and answers the next `count`
// pings of the same window in its name, before that window is asked.
class PingForger : public RivalProgram {
 public:
  PingForger(VirtualDesktop& desktop, int count)
      : RivalProgram(desktop, "ping-forger", {PING_FORGER, std::to_string(count)}) {
    waitFor("watching");
  }
  long finish() { return RivalProgram::finish("forged"); }
};
