/*
 * Gives a test an X display of its own, starts programs on it, and watches and steers their
 * windows through one Xlib connection. The constructor creates the temporary directory, brings up
 * the session and sets the layout; stopAll takes everything down, also when construction fails
 * halfway. Long-running programs go through spawn, which records them in children_ and gives each
 * its own process group, while run waits for a short command and returns its output. X clients and
 * window managers act in their own time, so operations on windows make a request and then poll
 * until the effect shows or a timeout passes.
 */
#include "virtual_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "eventually.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Display* dpy(void* connection) { return static_cast<Display*>(connection); }

// Windows vanish while we look at them (a receiver closing); that must not end the test program.
XErrorHandler previousHandler = nullptr;
int tolerateErrors(Display* display, XErrorEvent* error) {
  // A request naming a vanished window fails with one of these codes. Other errors go on to the
  // handler that was there before; Xlib's default one ends the process.
  if (error->error_code == BadWindow || error->error_code == BadMatch ||
      error->error_code == BadDrawable)
    return 0;
  return previousHandler ? previousHandler(display, error) : 0;
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("virtual desktop: " + what);
}

// In the child after fork: its own process group, and it dies with the test program, so that a
// crashed test leaves no X server or receiver behind.
void becomeGroupLeader() {
  // The group id becomes the child's pid, which is what lets stopGroup reach its descendants
  // through -pid.
  setpgid(0, 0);
  // The setting survives exec but is not inherited by the child's own children. Linux sends the
  // signal when the thread that forked ends, so a program spawned from a short-lived thread dies
  // with that thread.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// The pointers lead into the given strings, which must stay alive and unchanged until exec; the
// closing null is the end mark exec expects.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The session's variables, then the test's own extra ones, which override them.
std::vector<std::string> childEnvironment(const std::string& display,
                                          const VirtualDesktop::Environment& session,
                                          const VirtualDesktop::Environment& extra) {
  VirtualDesktop::Environment all;
  for (const auto& item : session) {
    // Keeps each overridden name from appearing twice: session {A=1, B=2} with extra {A=3} gives
    // {B=2, A=3}.
    const bool overridden = std::any_of(extra.begin(), extra.end(),
                                        [&](const auto& e) { return e.first == item.first; });
    if (!overridden) all.push_back(item);
  }
  all.insert(all.end(), extra.begin(), extra.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // The display variables of the desktop the tests are started from must not leak in, or a child
    // could open its window there. DISPLAY is set anew below; the other two come back only if the
    // session or the test supplies them.
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XAUTHORITY") continue;
    bool overridden = false;
    for (const auto& [key, value] : all) overridden = overridden || key == name;
    if (!overridden) env.push_back(entry);
  }
  env.push_back("DISPLAY=" + display);
  for (const auto& [key, value] : all) env.push_back(key + "=" + value);
  return env;
}

// Asks the whole group to end, gives its leader two seconds, then kills what is left. The leader
// is reaped on either path, so no zombie stays behind.
void stopGroup(pid_t pid) {
  // -1 marks a process never started, and kill(-pid) would then signal process 1; with 0 it would
  // signal the test program's own group.
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    // Also true at once for a leader that ended earlier and was not yet reaped. Its exit says
    // nothing about its descendants, hence the SIGKILL to the group.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      ::kill(-pid, SIGKILL);  // stragglers of the group
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// No value when the property is absent, has another type or the window is gone; a property that
// exists but is empty gives an empty string.
std::optional<std::string> readProperty(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actualType, &format,
                         &count, &remaining, &data) != Success ||
      !data)
    return std::nullopt;
  std::string value(reinterpret_cast<char*>(data), count * static_cast<unsigned long>(format / 8));
  XFree(data);
  // On a type mismatch the server reports the actual type and sends no bytes, which without this
  // check would pass for an empty value.
  if (actualType == 0 || (type != AnyPropertyType && actualType != type)) return std::nullopt;
  return value;
}

std::optional<std::string> titleOf(Display* display, Window window) {
  // The UTF-8 name comes first, since WM_NAME may hold the same title in an encoding that cannot
  // express all of it.
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (auto name = readProperty(display, window, netName, utf8)) return name;
  // WM_NAME of type STRING is Latin-1 (xterm sets it so); the titles we compare with are UTF-8.
  auto name = readProperty(display, window, XA_WM_NAME, XA_STRING);
  // WM_NAME of some other type is returned byte for byte, without conversion.
  if (!name) return readProperty(display, window, XA_WM_NAME, AnyPropertyType);
  std::string text;
  for (unsigned char c : *name) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      // Code points 0x80 to 0xFF take two bytes in UTF-8: é is 0xE9, giving 0xC0 | 3 = 0xC3 and
      // 0x80 | 0x29 = 0xA9.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// IsViewable requires every ancestor to be mapped too, so a window inside an unmapped frame does
// not count. A vanished window gives false.
bool viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Searches below the given window, not the window itself. A depth of 2 covers three levels, so
// clients that a window manager has put inside frames are found as well. XQueryTree lists siblings
// from bottom to top, and found keeps that order.
void collectTitled(Display* display, Window window, const std::string& title, int depth,
                   std::vector<VirtualDesktop::WindowId>& found) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    const Window child = children[i];
    // A match is not searched further, so an inner window with the same title is not reported
    // beside its outer one.
    if (titleOf(display, child) == title && viewable(display, child)) {
      found.push_back(child);
    } else if (depth > 0) {
      collectTitled(display, child, title, depth - 1, found);
    }
  }
  if (children) XFree(children);
}

bool windowManagerRuns(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  return readProperty(display, DefaultRootWindow(display), check, XA_WINDOW).has_value();
}

// None when the window manager keeps no client list (weston's keeps none).
std::optional<std::vector<Window>> clientList(Display* display) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::optional<std::vector<Window>> clients;
  if (XGetWindowProperty(display, DefaultRootWindow(display),
                         XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 1 << 16, False,
                         XA_WINDOW, &actualType, &format, &count, &remaining, &data) == Success &&
      data && format == 32) {
    // Xlib delivers items of format 32 as C longs, the size of Window, so the data can be read as
    // an array of windows.
    const auto* windows = reinterpret_cast<const Window*>(data);
    clients.emplace(windows, windows + count);
  }
  if (data) XFree(data);
  return clients;
}

// Climbs from inner to the root; a window counts as inside itself. If one vanishes on the way, the
// answer is false.
bool isInside(Display* display, Window inner, Window outer) {
  for (Window w = inner; w != 0;) {
    if (w == outer) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (w == root) return false;
    w = parent;
  }
  return false;
}

// The X server's time now: the time of a PropertyNotify for a change on a window of our own.
Time serverTime(Display* display, unsigned long& clock) {
  // clock is the caller's, 0 until the first call creates the window, and reused afterwards. The
  // window is never mapped; it exists to receive property events.
  if (!clock) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    clock = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent,
                          InputOnly, CopyFromParent, CWEventMask, &attributes);
  }
  const Atom atom = XInternAtom(display, "VIRTUAL_DESKTOP_TIME", False);
  // Appending no elements leaves the property as it is, yet the server still sends a
  // PropertyNotify carrying its time.
  XChangeProperty(display, clock, atom, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
  XEvent event;
  // Flushes the request and blocks until the event arrives; the event mask chosen at creation
  // makes sure it is sent.
  XWindowEvent(display, clock, PropertyChangeMask, &event);
  return event.xproperty.time;
}

}  // namespace

VirtualDesktop::VirtualDesktop() : VirtualDesktop(Options{}) {}

VirtualDesktop::VirtualDesktop(Options options) : options_(std::move(options)) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "virtual-desktop-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    fail("cannot create a temporary directory: " + std::string(strerror(errno)));
  // mkdtemp has written the directory's real name over the X's of the pattern.
  tempDir_ = pattern;
  try {
    if (options_.session == Session::Xvfb) {
      startServer();
      setLayout(options_.layout);
      if (options_.windowManager) startWindowManager();
    } else {
      startCompositor();
      // The compositor's keymap is the one users have; a layout of our own only when asked for,
      // set in KWin's own settings there.
      if (options_.layout != "us" && options_.session != Session::KWin) setLayout(options_.layout);
    }
    // A test that was killed left its prefixes' processes behind for whoever gets the display.
    endWinePrefixes();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so what was already
    // started is stopped here.
    stopAll();
    throw;
  }
}

VirtualDesktop::~VirtualDesktop() { stopAll(); }

// With -displayfd Xvfb picks a free display number itself and writes it to the pipe with a newline
// once it is up. "99\n" becomes display ":99".
void VirtualDesktop::startServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe failed");
  const std::string logPath = (tempDir_ / "Xvfb.log").string();
  const pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    becomeGroupLeader();
    const int writeEnd = dup(fds[1]);  // without close-on-exec, for -displayfd
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    const std::string fd = std::to_string(writeEnd);
    const std::string screen =
        std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    // -noreset: the server must not reset (and lose the keymap under test) when the last client
    // goes.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit leaves the test program's buffers and exit handlers
    // alone, and the closing pipe ends the parent's wait early.
    _exit(127);
  }
  server_ = pid;
  // While the parent held a write end of its own, read would not see the end of the pipe if Xvfb
  // died.
  close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + kPatience;
  // The number may arrive in pieces; only the newline shows that it is complete. The deadline
  // covers the whole wait, not each read.
  while (number.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos)
    fail("Xvfb did not start (is the xvfb package installed? see " + logPath + ")");
  display_ = ":" + number.substr(0, number.find('\n'));
  Display* display = XOpenDisplay(display_.c_str());
  if (!display) fail("cannot connect to the new X server " + display_);
  display_connection_ = display;
  installErrorHandler();
}

void VirtualDesktop::installErrorHandler() {
  // The handler belongs to the process, not to a display. Installing it again for a second desktop
  // would store tolerateErrors as its own predecessor, and passing an error on would recurse
  // without end.
  if (!previousHandler) previousHandler = XSetErrorHandler(tolerateErrors);
}

void VirtualDesktop::startWindowManager() {
  spawn({"openbox", "--sm-disable"});
  Display* display = dpy(connection());
  if (!eventually(kPatience, [&] { return windowManagerRuns(display); }))
    fail("openbox did not start (is the openbox package installed?)");
  // openbox announces itself before it has finished starting, and a window mapped in between is
  // never managed, so never shown: a receiver's window stayed away so. A window of ours that it
  // manages says it is ready; until it is, the probe asks again, as its first request may be lost.
  const Window probe =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XStoreName(display, probe, "virtual desktop: window manager ready?");
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  bool managed = false;
  // A window manager sets WM_STATE on the windows it manages, so the property appearing on the
  // probe is the answer. Each round maps the probe and waits up to 200 ms for it.
  for (const auto deadline = Clock::now() + kPatience; !managed && Clock::now() < deadline;) {
    XMapWindow(display, probe);
    XSync(display, False);
    managed = eventually(std::chrono::milliseconds(200), [&] {
      return readProperty(display, probe, wmState, wmState).has_value();
    });
  }
  XDestroyWindow(display, probe);
  XSync(display, False);
  // Gone from the window manager's list too, so that nothing of it is left when the test starts.
  const Atom clients = XInternAtom(display, "_NET_CLIENT_LIST", False);
  eventually(kPatience, [&] {
    const auto list = readProperty(display, DefaultRootWindow(display), clients, XA_WINDOW);
    return !list || list->empty();
  });
  if (!managed) fail("openbox started but does not manage windows; see " + tempDir_.string());
}

// Failure is printed and not thrown, because stopAll calls this from the destructor, where an
// exception would end the test program.
void VirtualDesktop::endWinePrefixes() {
  if (display_.empty()) return;
  try {
    run({RUN_IN_WINE, "--end"});
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: the Wine prefixes of %s may still have processes\n", failure.what(),
                 display_.c_str());
  }
}

// Programs stop in reverse order of their start, so a window manager started first outlives the
// receivers it manages. The members are reset along the way, so a second call does not signal old
// process ids.
void VirtualDesktop::stopAll() {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) stopGroup(*it);
  children_.clear();
  // The display's Wine prefixes outlive the programs started here (Wine's services run in sessions
  // of their own, its wineserver is a daemon); ended before the display number is free again, the
  // next desktop to get it starts its Wine programs on a prefix at rest.
  endWinePrefixes();
  // Closed before the server stops: Xlib ends the process when it finds a connection broken.
  if (display_connection_) XCloseDisplay(dpy(display_connection_));
  display_connection_ = nullptr;
  stopGroup(server_);
  server_ = -1;
  // With an error code remove_all does not throw on a file it cannot delete. Setting
  // VIRTUAL_DESKTOP_KEEP_FILES to anything, even nothing, keeps the logs.
  std::error_code ignored;
  if (!tempDir_.empty() && !std::getenv("VIRTUAL_DESKTOP_KEEP_FILES"))
    std::filesystem::remove_all(tempDir_, ignored);
}

void* VirtualDesktop::connection() {
  if (!display_connection_) fail("no X server");
  return display_connection_;
}

void VirtualDesktop::setLayout(const std::string& layout, const std::string& variant) {
  std::vector<std::string> argv{"setxkbmap", "-display", display_, layout};
  if (!variant.empty()) argv.insert(argv.end(), {"-variant", variant});
  run(argv);
}

// Returns once the fork succeeds, without waiting for the program. A program that cannot be
// executed shows up later as exit status 127, through hasEnded or whatBecameOf.
pid_t VirtualDesktop::spawn(const std::vector<std::string>& argv, const Environment& environment) {
  if (argv.empty()) fail("spawn without a program");
  std::vector<std::string> args = argv;
  std::vector<std::string> env = childEnvironment(display_, sessionEnvironment(), environment);
  const std::string logPath = (tempDir_ / (std::filesystem::path(argv[0]).filename().string() +
                                           "-" + std::to_string(children_.size()) + ".log"))
                                  .string();
  const pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    becomeGroupLeader();
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    const int null = open("/dev/null", O_RDONLY);
    // A program that reads standard input gets its end at once instead of the test's terminal.
    if (null >= 0) dup2(null, 0);
    auto argvC = cStrings(args);
    auto envC = cStrings(env);
    execvpe(argvC[0], argvC.data(), envC.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that a kill right after the fork reaches the group
  children_.push_back(pid);
  logs_[pid] = logPath;
  return pid;
}

bool VirtualDesktop::hasEnded(pid_t pid) {
  // WNOWAIT leaves the ended process unreaped, so its pid cannot pass to another process before
  // stopGroup collects it. waitid also returns 0 when nothing has ended; si_pid, still 0 then,
  // tells the two apart.
  siginfo_t ended{};
  return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid == pid;
}

std::string VirtualDesktop::whatBecameOf(pid_t pid) {
  siginfo_t ended{};
  const bool gone =
      waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      ended.si_pid == pid;
  // si_status holds an exit status or a signal number, depending on si_code.
  std::string text =
      "process " + std::to_string(pid) +
      (!gone                         ? " still runs"
       : ended.si_code == CLD_EXITED ? " exited with status " + std::to_string(ended.si_status)
                                     : " was killed by signal " + std::to_string(ended.si_status));
  const auto log = logs_.find(pid);
  if (log == logs_.end()) return text;
  std::ifstream in(log->second, std::ios::binary);
  std::string output(std::istreambuf_iterator<char>(in), {});
  // Keeps the last 2000 bytes, as the reason for a failure tends to come at the end.
  if (output.size() > 2000) output = "..." + output.substr(output.size() - 2000);
  return text + "; it wrote: \"" + output + "\"";
}

// Acts only on programs in children_; an unknown pid, or one already stopped here, is ignored.
void VirtualDesktop::kill(pid_t pid) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (*it == pid) {
      stopGroup(pid);
      children_.erase(it);
      return;
    }
  }
}

// Returns what the command wrote to standard output; its error output is discarded. Throws when it
// exceeds kPatience, is killed by a signal or exits with a status other than 0. The command is
// reaped here and never enters children_.
std::string VirtualDesktop::run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe failed");
  std::vector<std::string> args = argv;
  std::vector<std::string> env = childEnvironment(display_, sessionEnvironment(), {});
  const pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The copy made by dup2 lacks close-on-exec, so the pipe stays open as the command's standard
    // output.
    dup2(fds[1], 1);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 2);
    }
    auto argvC = cStrings(args);
    auto envC = cStrings(env);
    execvpe(argvC[0], argvC.data(), envC.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  const auto deadline = Clock::now() + kPatience;
  bool timedOut = false;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      timedOut = true;
      break;
    }
    char buffer[65536];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    // The end comes when the last holder of the write end closes it, so a background process that
    // inherited the output keeps run waiting.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Must come before the blocking waitpid, which would otherwise wait for a command that may never
  // end.
  if (timedOut) ::kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("command failed: " + argv[0] + (timedOut ? " (timed out)" : ""));
  return out;
}

// Returns 0 when the timeout passes or the owner ends first, so a crashed receiver does not cost
// the full wait.
VirtualDesktop::WindowId VirtualDesktop::waitForWindow(const std::string& title,
                                                       std::chrono::milliseconds timeout,
                                                       pid_t owner) {
  WindowId found = 0;
  eventually(timeout, [&] {
    const auto windows = windowsTitled(title);
    // The last match is the topmost among siblings. It is looked for before the owner is checked,
    // so a window seen in the same round still counts.
    if (!windows.empty()) found = windows.back();
    return found != 0 || (owner > 0 && hasEnded(owner));
  });
  return found;
}

// Under a window manager, a window counts once the manager lists it as its client: until then a
// program looking for it (as the code under test does) cannot find it yet. KWin lists a window
// some time after it is viewable.
std::vector<VirtualDesktop::WindowId> VirtualDesktop::stackingOrder() {
  std::istringstream ids(run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}));
  std::vector<WindowId> out;
  for (std::string word; ids >> word;) {
    // xprop prints ids such as "0x1400003," between other words; stoull stops at the comma. The
    // list runs from bottom to top.
    if (word.rfind("0x", 0) == 0) out.push_back(std::stoull(word, nullptr, 16));
  }
  return out;
}

std::vector<VirtualDesktop::WindowId> VirtualDesktop::windowsTitled(const std::string& title) {
  Display* display = dpy(connection());
  std::vector<WindowId> found;
  collectTitled(display, DefaultRootWindow(display), title, 2, found);
  if (!windowManagerRuns(display)) return found;
  const auto clients = clientList(display);
  // Without a client list there is nothing to filter by, so the viewable windows count as they
  // are.
  if (!clients) return found;
  std::erase_if(found, [&](WindowId window) {
    return std::find(clients->begin(), clients->end(), window) == clients->end();
  });
  return found;
}

// Either path only makes a request. Success is judged by where the focus ends up, and false means
// it did not get there in time.
bool VirtualDesktop::focus(WindowId window, std::chrono::milliseconds timeout) {
  Display* display = dpy(connection());
  if (windowManagerRuns(display)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // a pager's request, which openbox always honours
    // mutter calls a request without a time a client's bug (and logs it, which a test checks).
    event.xclient.data.l[1] = static_cast<long>(serverTime(display, clockWindow_));
    // Sent to the root window with these masks, the message reaches the window manager, which
    // selects for them there.
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XMapRaised(display, window);
    // A window not yet viewable makes this fail with BadMatch, which tolerateErrors swallows; the
    // wait below then decides.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  }
  XSync(display, False);
  return eventually(timeout, [&] { return focusIsIn(window); });
}

VirtualDesktop::WindowId VirtualDesktop::focusedWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy(connection()), &focus, &revert);
  return focus;
}

bool VirtualDesktop::focusIsIn(WindowId window) {
  const WindowId focused = focusedWindow();
  // None (0) and PointerRoot (1) are not windows. Toolkits often focus a child, so a focus
  // anywhere inside the window counts.
  return focused > PointerRoot && isInside(dpy(connection()), focused, window);
}

// The request is a message to the window manager, so without one nothing changes and the wait ends
// in false.
bool VirtualDesktop::iconify(WindowId window, std::chrono::milliseconds timeout) {
  Display* display = dpy(connection());
  XIconifyWindow(display, window, DefaultScreen(display));
  XSync(display, False);
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  return eventually(timeout, [&] {
    const auto state = readProperty(display, window, wmState, wmState);
    return state && state->size() >= 4 && static_cast<unsigned char>((*state)[0]) == IconicState;
  });
}

std::string VirtualDesktop::keymap() { return run({"xkbcomp", "-xkb", display_, "-"}); }

// Covers locked modifiers such as Caps Lock, not keys merely held down.
unsigned VirtualDesktop::lockedModifiers() {
  XkbStateRec state{};
  XkbGetState(dpy(connection()), XkbUseCoreKbd, &state);
  return state.locked_mods;
}

void VirtualDesktop::setCapsLock(bool on) {
  Display* display = dpy(connection());
  // The mask limits the change to Caps Lock, leaving other locks such as Num Lock as they were.
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
  XSync(display, False);
}

// The server sends one bit per keycode, 32 bytes for 256 codes: keycode 38 is bit 6 of byte 4.
std::vector<int> VirtualDesktop::keysDown() {
  char keys[32];
  XQueryKeymap(dpy(connection()), keys);
  std::vector<int> down;
  for (int i = 0; i < 256; ++i)
    if (keys[i / 8] & (1 << (i % 8))) down.push_back(i);
  return down;
}

void VirtualDesktop::screenshot(const std::filesystem::path& png) {
  run({"import", "-display", display_, "-window", "root", png.string()});
}
