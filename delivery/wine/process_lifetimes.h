#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Watches the lives of the processes a helper serves, on a thread of its own, and tells once when
// the helper has nothing left to serve: the last process it served has ended, or a lifeline (the
// prefix's wineserver) has. A process that has already gone when it is named counts as ended.
class ProcessLifetimes {
 public:
  enum class Ended { No, Served, Lifeline };

  // `ended` runs once, on the watching thread, when the watch sees the end.
  explicit ProcessLifetimes(std::function<void(Ended)> ended);
  // Stops watching (the callback does not run after this returns) and closes every descriptor.
  ~ProcessLifetimes();
  ProcessLifetimes(const ProcessLifetimes&) = delete;
  ProcessLifetimes& operator=(const ProcessLifetimes&) = delete;

  // From any thread. A process named again while it lives is not watched twice.
  void serve(pid_t process);
  void endWith(pid_t process);

  // Waits up to `timeout` for the watch to see the end; what it saw by then.
  Ended waitForEnd(std::chrono::milliseconds timeout);

 private:
  struct Watched {
    pid_t pid;
    int pidFd;      // -1 once the process has ended
    bool lifeline;  // its end ends the watch at once; else when every served process has ended
  };

  void watch(pid_t process, bool lifeline);
  void wake();
  void run();
  Ended endSeen() const;  // under mutex_

  std::function<void(Ended)> ended_;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::vector<Watched> watched_;  // under mutex_
  Ended because_ = Ended::No;     // under mutex_
  bool quitting_ = false;         // under mutex_
  const int wake_;                // an eventfd that has the watching thread look at watched_ again
  std::thread thread_;
};
