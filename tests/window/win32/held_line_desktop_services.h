#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop_services.h"
#include "text_encoding.h"

// A desktop whose typing of a line holds until the test lets it go or the window asks it to stop,
// to look at the window while a send is under way. Called from the window's sending thread.
class HeldLineDesktopServices : public DesktopServices {
 public:
  // With this set, activation waits for the window to close and then reads every top-level
  // window's title, as looking for the chat window does.
  bool readTitlesOnStop = false;

  Result activateWindow(std::u16string_view title) override {
    record("activate " + toUtf8(title));
    if (!readTitlesOnStop) return Result::success();
    while (!stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EnumWindows(
        [](HWND window, LPARAM) {
          wchar_t title[256];
          GetWindowTextW(window, title, 256);
          return TRUE;
        },
        0);
    record("read titles");
    return Result::failure(FailureKind::Stopped, "The send was stopped.");
  }

  Result typeLine(const LineRequest& line) override {
    record("line " + toUtf8(writeKeyActions(line.keys)) + (line.thenEnter ? " then Enter" : ""));
    reportProgress(1, 4);
    std::unique_lock lock(mutex_);
    typing_ = true;
    changed_.notify_all();
    while (!released_ && !stopRequested()) changed_.wait_for(lock, std::chrono::milliseconds(5));
    typing_ = false;
    if (stopRequested()) {
      stopped_ = true;
      return Result::failure(FailureKind::Stopped, "The send was stopped.", 1);
    }
    reportProgress(4, 4);
    return Result::success();
  }

  bool waitUntilTyping() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return typing_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  bool typing_ = false;
  bool released_ = false;
  bool stopped_ = false;
};
