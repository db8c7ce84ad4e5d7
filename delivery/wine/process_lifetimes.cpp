#include "process_lifetimes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

int openPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

ProcessLifetimes::ProcessLifetimes(std::function<void(Ended)> ended)
    : ended_(std::move(ended)), wake_(eventfd(0, EFD_CLOEXEC)), thread_([this] { run(); }) {}

ProcessLifetimes::~ProcessLifetimes() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake();
  thread_.join();
  for (const Watched& process : watched_)
    if (process.pidFd >= 0) close(process.pidFd);
  close(wake_);
}

void ProcessLifetimes::serve(pid_t process) { watch(process, false); }

void ProcessLifetimes::endWith(pid_t process) { watch(process, true); }

void ProcessLifetimes::watch(pid_t process, bool lifeline) {
  {
    std::lock_guard lock(mutex_);
    // Every send serves its chat again: a process watched already is not watched twice.
    for (const Watched& known : watched_)
      if (known.pid == process && known.lifeline == lifeline && known.pidFd >= 0) return;
    watched_.push_back({process, openPidFd(process), lifeline});
  }
  wake();
}

void ProcessLifetimes::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken = ::write(wake_, &one, sizeof one);
}

ProcessLifetimes::Ended ProcessLifetimes::waitForEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  seen_.wait_for(lock, timeout, [this] { return because_ != Ended::No; });
  return because_;
}

ProcessLifetimes::Ended ProcessLifetimes::endSeen() const {
  bool served = false, serving = false;
  for (const Watched& process : watched_) {
    if (process.lifeline && process.pidFd < 0) return Ended::Lifeline;
    served = served || !process.lifeline;
    serving = serving || (!process.lifeline && process.pidFd >= 0);
  }
  return served && !serving ? Ended::Served : Ended::No;
}

void ProcessLifetimes::run() {
  Ended because = Ended::No;
  while (because == Ended::No) {
    std::vector<pollfd> waiting = {{wake_, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (quitting_) return;
      because = endSeen();
      for (const Watched& process : watched_)
        if (process.pidFd >= 0) waiting.push_back({process.pidFd, POLLIN, 0});
    }
    if (because != Ended::No) break;
    if (poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR) return;
    if (waiting[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    }
    std::lock_guard lock(mutex_);
    for (std::size_t i = 1; i < waiting.size(); ++i)
      if (waiting[i].revents)
        for (Watched& process : watched_)
          if (process.pidFd == waiting[i].fd) {
            close(process.pidFd);
            process.pidFd = -1;
          }
  }
  {
    std::lock_guard lock(mutex_);
    because_ = because;
  }
  seen_.notify_all();
  ended_(because);
}
