#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "virtual_desktop.h"

extern char** environ;

// The Wayland compositors users run, each started headless in a session of its own: a private
// XDG_RUNTIME_DIR (its Wayland socket), a private D-Bus session bus (mutter and KWin talk to one),
// a private configuration directory (KWin's focus-stealing prevention level) and its Xwayland,
// which is the X server the tests use.

namespace {

using Clock = std::chrono::steady_clock;

// mutter and KWin start in about a second here; a loaded CI machine with software rendering takes
// many times that.
constexpr std::chrono::seconds kStartTimeout{90};

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("virtual desktop: " + what);
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The last lines of a log, for a failure message that says why without sending the reader to it.
std::string tailOf(const std::filesystem::path& log) {
  const std::string text = readText(log);
  std::size_t from = text.size();
  for (int lines = 0; lines < 12 && from > 0; ++lines) {
    from = text.rfind('\n', from - 1);
    if (from == std::string::npos) {
      from = 0;
      break;
    }
  }
  return text.substr(from);
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

const char* compositorName(VirtualDesktop::Session session) {
  switch (session) {
    case VirtualDesktop::Session::Mutter:
      return "mutter";
    case VirtualDesktop::Session::KWin:
      return "kwin_wayland";
    case VirtualDesktop::Session::Weston:
      return "weston";
    case VirtualDesktop::Session::Xvfb:
      break;
  }
  return "Xvfb";
}

const char* packageOf(VirtualDesktop::Session session) {
  switch (session) {
    case VirtualDesktop::Session::Mutter:
      return "mutter";
    case VirtualDesktop::Session::KWin:
      return "kwin-wayland";
    case VirtualDesktop::Session::Weston:
      return "weston";
    case VirtualDesktop::Session::Xvfb:
      break;
  }
  return "xvfb";
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("cannot write " + path.string());
}

}  // namespace

std::filesystem::path VirtualDesktop::compositorLog() const {
  return tempDir_ / (std::string(compositorName(options_.session)) + ".log");
}

VirtualDesktop::Environment VirtualDesktop::sessionEnvironment() const {
  if (options_.session == Session::Xvfb) return {};
  return {{"WAYLAND_DISPLAY", waylandDisplay_},
          {"XDG_RUNTIME_DIR", (tempDir_ / "runtime").string()},
          {"XDG_CONFIG_HOME", (tempDir_ / "config").string()},
          {"DBUS_SESSION_BUS_ADDRESS", sessionBus_}};
}

void VirtualDesktop::startCompositor() {
  const std::string name = compositorName(options_.session);
  const std::string installed = findProgram(name);
  if (installed.empty())
    fail(name + " was not found (tools/install-deps installs the " + packageOf(options_.session) +
         " package)");
  const auto runtime = tempDir_ / "runtime";
  const auto config = tempDir_ / "config";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(config);
  chmod(runtime.c_str(), 0700);  // compositors refuse a runtime directory others can enter
  waylandDisplay_ = "wayland-test";

  // Run inside the session once its Xwayland is up: lets this user in without the session's
  // Xauthority file, and tells the harness the session's display and bus.
  const auto ready = tempDir_ / "session-ready";
  const auto script = tempDir_ / "session-ready.sh";
  writeFile(script,
            "#!/bin/sh\n"
            "xhost \"+si:localuser:$(id -un)\" >/dev/null || exit 1\n"
            "printf '%s\\n%s\\n' \"$DISPLAY\" \"$DBUS_SESSION_BUS_ADDRESS\" > \"" +
                ready.string() + ".tmp\"\n" + "mv \"" + ready.string() + ".tmp\" \"" +
                ready.string() + "\"\n" +
                // The session lasts while the test does. Some compositors start this script in a
                // session of its own, out of reach of the signal that ends them, so it ends by
                // itself once the test's directory is gone.
                "while [ -e \"" + ready.string() + "\" ]; do sleep 1; done\n");
  chmod(script.c_str(), 0755);

  const std::string size = std::to_string(options_.width) + "x" + std::to_string(options_.height);
  std::vector<std::string> argv{"dbus-run-session", "--"};
  switch (options_.session) {
    case Session::Mutter:
      argv.insert(argv.end(), {installed, "--headless", "--wayland", "--virtual-monitor", size,
                               "--wayland-display", waylandDisplay_, "--", script.string()});
      break;
    case Session::KWin: {
      // The installed binary carries a file capability (to raise its own limits) that a container
      // may not grant, and then it cannot be executed at all; a plain copy runs without it.
      const auto copy = tempDir_ / "kwin_wayland";
      std::filesystem::copy_file(installed, copy);
      // KWin's own layout setting: it gives Xwayland the keymap of the user's keyboard.
      if (options_.layout != "us")
        writeFile(config / "kxkbrc", "[Layout]\nLayoutList=" + options_.layout + "\nUse=true\n");
      writeFile(config / "kwinrc", "[Windows]\nFocusStealingPreventionLevel=" +
                                       std::to_string(options_.kwinFocusStealingPrevention) + "\n");
      argv.insert(argv.end(), {copy.string(), "--virtual", "--xwayland", "--socket",
                               waylandDisplay_, "--width", std::to_string(options_.width),
                               "--height", std::to_string(options_.height), script.string()});
      break;
    }
    case Session::Weston:
      writeFile(config / "weston.ini", "[autolaunch]\npath=" + script.string() + "\n");
      argv.insert(argv.end(),
                  {installed, "--backend=headless-backend.so", "--xwayland",
                   "--socket=" + waylandDisplay_, "--width=" + std::to_string(options_.width),
                   "--height=" + std::to_string(options_.height)});
      break;
    case Session::Xvfb:
      break;
  }

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "XAUTHORITY" &&
        key != "XDG_RUNTIME_DIR" && key != "XDG_CONFIG_HOME" && key != "DBUS_SESSION_BUS_ADDRESS")
      env.push_back(entry);
  }
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  env.push_back("XDG_CONFIG_HOME=" + config.string());

  const auto log = compositorLog();
  const pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    std::vector<char*> argvC, envC;
    for (auto& a : argv) argvC.push_back(a.data());
    argvC.push_back(nullptr);
    for (auto& e : env) envC.push_back(e.data());
    envC.push_back(nullptr);
    execvpe(argvC[0], argvC.data(), envC.data());
    _exit(127);
  }
  setpgid(pid, pid);
  server_ = pid;

  for (const auto deadline = Clock::now() + kStartTimeout; !std::filesystem::exists(ready);) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      server_ = -1;
      fail(name + " ended before its Xwayland was ready (exit status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
           "); the end of " + log.string() + ":\n" + tailOf(log));
    }
    if (Clock::now() >= deadline)
      fail(name + " did not start its Xwayland within " + std::to_string(kStartTimeout.count()) +
           " s; the end of " + log.string() + ":\n" + tailOf(log));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::istringstream lines(readText(ready));
  std::getline(lines, display_);
  std::getline(lines, sessionBus_);
  if (display_.empty()) fail(name + " started no Xwayland (its DISPLAY is empty)");
  Display* display = XOpenDisplay(display_.c_str());
  if (!display) fail("cannot connect to the Xwayland of " + name + " at " + display_);
  display_connection_ = display;
  installErrorHandler();
}
