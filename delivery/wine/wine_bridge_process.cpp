#include "wine_bridge_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "key_string.h"
#include "messages.h"
#include "text_encoding.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Starting our small program in a running prefix takes about 70 ms; a prefix whose wineserver has
// to start first takes seconds.
constexpr auto kStartTimeout = 15s;
// A helper at work says so every second; this long without a word means it hangs.
constexpr auto kSilenceTimeout = 10s;
// After its input closes, the helper releases its keys and exits at once.
constexpr auto kExitWait = 2s;
// A chat whose helper died with it is gone by this long after the helper.
constexpr auto kChatEndWait = 1s;

// The helper's environment, made here rather than passed on: what Wine needs to find the prefix,
// its own kind and the display, and nothing of ours that could change what it runs.
std::vector<std::string> helperEnvironment(const WineBridgeProcess::Launch& launch) {
  std::vector<std::string> out = {
      "WINEPREFIX=" + launch.wine.prefix.string(),
      "WINELOADER=" + launch.wine.loader.string(),
      "WINEDEBUG=" + launch.wineDebug,
      // No dialog asking to install Mono or Gecko should ever open over the chat window.
      "WINEDLLOVERRIDES=mscoree,mshtml=",
      "DISPLAY=" + launch.display,
      "PATH=/usr/local/bin:/usr/bin:/bin",
  };
  for (const char* name : {"HOME", "USER", "LOGNAME", "XAUTHORITY", "XDG_RUNTIME_DIR"})
    if (const char* value = std::getenv(name)) out.push_back(std::string(name) + "=" + value);
  for (const auto& [name, value] : launch.wine.synchronisation) out.push_back(name + "=" + value);
  for (const auto& [name, value] : launch.wine.serverPlace) out.push_back(name + "=" + value);
  return out;
}

int openPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

Result helperStopped(std::size_t typed, std::size_t total) {
  return Result::failure(FailureKind::KeyboardFailure, messages::helperStopped(typed, total),
                         typed);
}

}  // namespace

std::unique_ptr<WineBridgeProcess> WineBridgeProcess::start(const Launch& launch,
                                                            std::string& whyNot) {
  if (!launch.wine.loaderFile) {
    whyNot = "no Wine was checked to run it with";
    return nullptr;
  }
  int toHelper[2], fromHelper[2];
  if (pipe2(toHelper, O_CLOEXEC) != 0) {
    whyNot = std::string("no pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (pipe2(fromHelper, O_CLOEXEC) != 0) {
    whyNot = std::string("no pipe: ") + std::strerror(errno);
    close(toHelper[0]);
    close(toHelper[1]);
    return nullptr;
  }
  const pid_t pid =
      runTrustedFile(*launch.wine.loaderFile, {launch.wine.loader.string(), launch.helper.string()},
                     helperEnvironment(launch), toHelper[0], fromHelper[1], whyNot);
  close(toHelper[0]);
  close(fromHelper[1]);
  const int pidFd = pid > 0 ? openPidFd(pid) : -1;
  if (pid > 0 && pidFd < 0) {
    whyNot = std::string("cannot follow the helper's process: ") + std::strerror(errno);
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (pidFd < 0) {
    close(toHelper[1]);
    close(fromHelper[0]);
    return nullptr;
  }
  return std::unique_ptr<WineBridgeProcess>(
      new WineBridgeProcess(pid, pidFd, toHelper[1], fromHelper[0]));
}

WineBridgeProcess::WineBridgeProcess(pid_t pid, int pidFd, int toHelper, int fromHelper)
    : pid_(pid),
      pidFd_(pidFd),
      toHelper_(toHelper),
      fromHelper_(fromHelper),
      lifetimes_(std::make_unique<ProcessLifetimes>(
          [this](ProcessLifetimes::Ended because) { lifetimesEnded(because); })) {}

WineBridgeProcess::~WineBridgeProcess() {
  lifetimes_.reset();
  end();
  close(fromHelper_);
  close(pidFd_);
}

void WineBridgeProcess::serve(pid_t process) { lifetimes_->serve(process); }

void WineBridgeProcess::endWith(pid_t process) { lifetimes_->endWith(process); }

void WineBridgeProcess::lifetimesEnded(ProcessLifetimes::Ended because) {
  // Without its wineserver the helper can neither type nor release a key, nor hear that its input
  // closed: there is nothing to wait for.
  if (because == ProcessLifetimes::Ended::Lifeline) {
    std::lock_guard lock(exiting_);
    if (!reaped_) ::kill(pid_, SIGKILL);
  }
  end();
}

bool WineBridgeProcess::reap(bool wait) {
  std::lock_guard lock(exiting_);
  if (!reaped_ && waitpid(pid_, nullptr, wait ? 0 : WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

// From any thread, as often as asked: the helper is told to go, and made to when it does not.
void WineBridgeProcess::end() {
  alive_ = false;
  // A closed input is the helper's sign to release its keys and go.
  {
    std::lock_guard lock(writing_);
    if (toHelper_ >= 0) close(toHelper_);
    toHelper_ = -1;
  }
  pollfd exited{pidFd_, POLLIN, 0};
  const auto deadline = Clock::now() + kExitWait;
  while (!reap(false)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      {
        std::lock_guard lock(exiting_);
        if (!reaped_) ::kill(pid_, SIGKILL);
      }
      reap(true);
      break;
    }
    poll(&exited, 1, static_cast<int>(left.count()));
  }
}

bool WineBridgeProcess::write(const bridge::Request& request) {
  const std::string bytes = bridge::encode(bridge::toMessage(request));
  std::lock_guard lock(writing_);
  if (toHelper_ < 0) return false;
  // A helper that died must not take the program with it: its SIGPIPE is held back for this
  // thread and taken off again, and the write fails with EPIPE instead.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(toHelper_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!ok && errno == EPIPE) {
    const timespec none{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!ok) alive_ = false;
  return ok;
}

std::optional<bridge::Reply> WineBridgeProcess::read(Clock::time_point deadline) {
  while (alive_) {
    if (const auto message = decoder_.next()) {
      if (auto reply = bridge::parseReply(*message)) return reply;
      break;
    }
    if (decoder_.broken()) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{fromHelper_, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::read(fromHelper_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  alive_ = false;
  return std::nullopt;
}

bool WineBridgeProcess::waitUntilReady() {
  if (ready_) return true;
  const auto reply = read(Clock::now() + kStartTimeout);
  const auto* ready = reply ? std::get_if<bridge::Ready>(&*reply) : nullptr;
  ready_ = ready && ready->version == bridge::kProtocolVersion;
  if (!ready_) end();
  return ready_;
}

bool WineBridgeProcess::alive() {
  // A helper that ended (its wineserver was killed, say) is noticed here, before a send needs it.
  if (alive_ && reap(false)) alive_ = false;
  return alive_;
}

WineBridgeProcess::Outcome WineBridgeProcess::stoppedAfter(std::size_t typed, std::size_t total) {
  end();
  // The chat and the helper end together when their prefix does (its wineserver was killed, say);
  // which of the two is noticed first is chance.
  const ProcessLifetimes::Ended because = lifetimes_->waitForEnd(kChatEndWait);
  if (because == ProcessLifetimes::Ended::Served)
    return {Result::failure(FailureKind::WindowNotFound, messages::chatClosed(typed, total), typed),
            false,
            {}};
  if (because == ProcessLifetimes::Ended::Lifeline)
    return {
        Result::failure(FailureKind::WindowNotFound, messages::chatWineEnded(typed, total), typed),
        false,
        {}};
  return {helperStopped(typed, total), false, {}};
}

void WineBridgeProcess::stop() { write(bridge::StopRequest{}); }

WineBridgeProcess::Outcome WineBridgeProcess::type(std::uint64_t x11Window, const LineRequest& line,
                                                   const ProgressListener& progress) {
  auto unavailable = [](std::string why) {
    Outcome out;
    out.routeUnavailable = true;
    out.whyUnavailable = std::move(why);
    return out;
  };
  if (!alive() || !waitUntilReady())
    return unavailable("the helper did not start in the Wine prefix, or it ended");
  // The line crosses to the helper as text: the notation of exactly the keys read here.
  if (!write(bridge::TypeRequest{x11Window, line.thenEnter, toUtf8(writeKeyActions(line.keys))}))
    return unavailable("the helper's input is closed");

  bool typing = false;
  std::size_t typed = 0, total = 0;
  while (true) {
    const auto reply = read(Clock::now() + kSilenceTimeout);
    // Dead, silent or out of turn: either way it types no more.
    if (!reply) {
      if (!typing) {
        end();
        return unavailable("the helper stopped before it began to type, or answered out of turn");
      }
      return stoppedAfter(typed, total);
    }
    if (const auto* started = std::get_if<bridge::Typing>(&*reply)) {
      typing = true;
      total = started->total;
    } else if (const auto* step = std::get_if<bridge::Progress>(&*reply)) {
      typed = step->typed;
      total = step->total;
      if (progress) progress(typed, total);
    } else if (std::holds_alternative<bridge::Done>(*reply)) {
      return {};
    } else if (const auto* failure = std::get_if<Failure>(&*reply)) {
      // A line the helper refused as damaged is said so, not typed again another way; nor is one
      // that a dialog of the chat would get, which it would get through X11 too.
      if (!typing && failure->keysTyped == 0 && failure->kind != FailureKind::Stopped &&
          failure->kind != FailureKind::MalformedKeys && failure->kind != FailureKind::FocusMoved)
        return unavailable(failure->message);
      return {Result::failure(*failure), false, {}};
    } else if (std::holds_alternative<bridge::Ready>(*reply)) {
      if (!typing) {
        end();
        return unavailable("the helper answered out of turn");
      }
      return stoppedAfter(typed, total);
    }
  }
}
