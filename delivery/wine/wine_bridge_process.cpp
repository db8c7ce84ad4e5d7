#include "wine_bridge_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "messages.h"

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
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

Result helperStopped(std::size_t typed, std::size_t total) {
  return Result::failure(FailureKind::KeyboardFailure, messages::helperStopped(typed, total),
                         typed);
}

}  // namespace

std::unique_ptr<WineBridgeProcess> WineBridgeProcess::start(const Launch& launch,
                                                            std::string& whyNot) {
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toHelper[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromHelper[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> arguments = {launch.wine.loader.string(), launch.helper.string()};
  std::vector<std::string> environment = helperEnvironment(launch);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, launch.wine.loader.c_str(), &actions, nullptr,
                                 pointers(arguments).data(), pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  close(toHelper[0]);
  close(fromHelper[1]);
  if (failed != 0) {
    whyNot = "cannot start " + launch.wine.loader.string() + ": " + std::strerror(failed);
    close(toHelper[1]);
    close(fromHelper[0]);
    return nullptr;
  }
  return std::unique_ptr<WineBridgeProcess>(new WineBridgeProcess(pid, toHelper[1], fromHelper[0]));
}

WineBridgeProcess::WineBridgeProcess(pid_t pid, int toHelper, int fromHelper)
    : pid_(pid), toHelper_(toHelper), fromHelper_(fromHelper) {}

WineBridgeProcess::~WineBridgeProcess() { end(); }

void WineBridgeProcess::end() {
  alive_ = false;
  // A closed input is the helper's sign to release its keys and go.
  {
    std::lock_guard lock(writing_);
    if (toHelper_ >= 0) close(toHelper_);
    toHelper_ = -1;
  }
  if (pid_ > 0) {
    const auto deadline = Clock::now() + kExitWait;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
  }
  if (fromHelper_ >= 0) close(fromHelper_);
  fromHelper_ = -1;
}

bool WineBridgeProcess::write(const bridge::Message& message) {
  const std::string bytes = bridge::encode(message);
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

std::optional<bridge::Message> WineBridgeProcess::read(Clock::time_point deadline) {
  while (alive_) {
    if (auto message = decoder_.next()) return message;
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
  const auto message = read(Clock::now() + kStartTimeout);
  ready_ = message && message->verb == "ready" && message->numbers.size() == 1 &&
           message->numbers[0] == bridge::kProtocolVersion;
  if (!ready_) end();
  return ready_;
}

bool WineBridgeProcess::alive() {
  // A helper that ended (its wineserver was killed, say) is noticed here, before a send needs it.
  if (alive_ && pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      end();
    }
  }
  return alive_;
}

void WineBridgeProcess::stop() { write(bridge::stopRequest()); }

WineBridgeProcess::Outcome WineBridgeProcess::type(std::uint64_t x11Window,
                                                   std::u16string_view keys,
                                                   const ProgressListener& progress) {
  auto unavailable = [](std::string why) {
    Outcome out;
    out.routeUnavailable = true;
    out.whyUnavailable = std::move(why);
    return out;
  };
  if (!alive() || !waitUntilReady())
    return unavailable("the helper did not start in the Wine prefix, or it ended");
  if (!write(bridge::typeRequest(x11Window, keys)))
    return unavailable("the helper's input is closed");

  bool typing = false;
  std::size_t typed = 0, total = 0;
  while (true) {
    const auto message = read(Clock::now() + kSilenceTimeout);
    if (!message) {
      // Dead or silent: either way it types no more.
      end();
      if (!typing) return unavailable("the helper stopped before it began to type");
      return {helperStopped(typed, total), false, {}};
    }
    if (message->verb == "typing" && message->numbers.size() == 1) {
      typing = true;
      total = static_cast<std::size_t>(message->numbers[0]);
    } else if (message->verb == "progress" && message->numbers.size() == 2) {
      typed = static_cast<std::size_t>(message->numbers[0]);
      total = static_cast<std::size_t>(message->numbers[1]);
      if (progress) progress(typed, total);
    } else if (message->verb == "working") {
      continue;
    } else if (message->verb == "done") {
      return {};
    } else if (const auto failure = bridge::failureOf(*message)) {
      if (!typing && failure->keysTyped == 0 && failure->kind != FailureKind::Stopped)
        return unavailable(failure->message);
      return {Result::failure(failure->kind, failure->message, failure->keysTyped), false, {}};
    } else {
      end();
      if (!typing) return unavailable("the helper answered out of turn");
      return {helperStopped(typed, total), false, {}};
    }
  }
}
