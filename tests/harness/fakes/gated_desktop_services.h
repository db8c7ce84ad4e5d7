#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "desktop_services.h"
#include "key_string.h"
#include "text_encoding.h"

// A desktop as slow as the test wants, without a clock: typeLine types its keys in batches
// and waits before each batch until the test lets it go on, reporting progress between batches and
// stopping at the next batch once a stop is requested. Every request is recorded in order
// ("activate VPlaces", "line å|-| then Enter"). A send the test never lets go on fails after a
// while instead of hanging the test.
class GatedDesktopServices : public DesktopServices {
 public:
  static constexpr std::size_t kKeysPerBatch = 10;

  Result activateWindow(std::u16string_view title) override {
    record("activate " + toUtf8(title));
    return Result::success();
  }

  Result typeLine(const LineRequest& line) override {
    record("line " + toUtf8(writeKeyActions(line.keys)) + (line.thenEnter ? " then Enter" : ""));
    const std::size_t total = line.keys.size();
    for (std::size_t typed = 0; typed < total;) {
      std::unique_lock lock(mutex_);
      waiting_ = true;
      changed_.notify_all();
      // A stop is requested from another thread without a notification; look again now and then.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (batchesAllowed_ == 0 && !stopRequested() &&
             std::chrono::steady_clock::now() < giveUp) {
        changed_.wait_for(lock, std::chrono::milliseconds(5));
      }
      const bool goOn = batchesAllowed_ > 0;
      waiting_ = false;
      if (stopRequested()) {
        stopped_ = true;
        return Result::failure(FailureKind::Stopped, "stopped", typed);
      }
      if (!goOn) return Result::failure(FailureKind::KeyboardFailure, "the test never went on");
      --batchesAllowed_;
      typed = std::min(total, typed + kKeysPerBatch);
      lock.unlock();
      reportProgress(typed, total);
    }
    return Result::success();
  }

  // Lets the send type this many more batches.
  void allow(std::size_t batches) {
    std::lock_guard lock(mutex_);
    batchesAllowed_ += batches;
    changed_.notify_all();
  }
  void allowAll() { allow(1'000'000); }

  // Waits until a send holds before a batch, having used up what it was allowed.
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [this] { return waiting_ && batchesAllowed_ == 0; });
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::size_t batchesAllowed_ = 0;
  bool waiting_ = false;
  bool stopped_ = false;
};
