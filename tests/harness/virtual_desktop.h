#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// A private X server for one test: Xvfb on a free display, optionally with openbox, or the Xwayland
// of a real Wayland compositor (mutter, KWin, weston) as users run them, plus the programs the test
// starts on it. Everything it started is killed when it goes out of scope, so a
// failing assertion that leaves the test early cleans up too. Failures to set up throw
// std::runtime_error with what went wrong.
class VirtualDesktop {
 public:
  using WindowId = std::uint64_t;  // an X window id; 0 means none
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // How long the harness waits for something that should happen. Every wait ends as soon as it
  // happens, so the limit costs only a failing test its time; it is long because two test runs
  // side by side make starting a program under Wine or Qt take many seconds.
  static constexpr std::chrono::seconds kPatience{120};

  // Where the X server comes from. A compositor brings its own window manager and keymap (the
  // layout is set only when it is not "us"), and runs with its own XDG_RUNTIME_DIR, D-Bus session
  // and configuration; the programs started here see its WAYLAND_DISPLAY, as in a Wayland session.
  enum class Session { Xvfb, Mutter, KWin, Weston };

  struct Options {
    bool windowManager = false;  // run openbox, an EWMH window manager, like a user's desktop
    std::string layout = "us";   // the keyboard layout set with setxkbmap (KWin: its own setting)
    int width = 1280;
    int height = 800;
    Session session = Session::Xvfb;
    int kwinFocusStealingPrevention = 1;  // KWin's level, 0 (none) to 4 (extreme); 1 is its default
  };

  VirtualDesktop();
  explicit VirtualDesktop(Options options);
  ~VirtualDesktop();
  VirtualDesktop(const VirtualDesktop&) = delete;
  VirtualDesktop& operator=(const VirtualDesktop&) = delete;

  // The DISPLAY value of this server (":12"); give it to code under test.
  const std::string& display() const { return display_; }

  // What the session is, the WAYLAND_DISPLAY of its compositor ("" on Xvfb), and the compositor's
  // log, to look for what it says about the programs under test.
  Session session() const { return options_.session; }
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  std::filesystem::path compositorLog() const;

  // A private directory for the test's files (receiver output, screenshots), removed at teardown.
  const std::filesystem::path& tempDir() const { return tempDir_; }

  // Switches the keyboard layout (setxkbmap), e.g. "de" or "fr" with an optional variant, to test
  // typing on keyboards other than the US one.
  void setLayout(const std::string& layout, const std::string& variant = "");

  // Starts a program on this display in its own process group, with DISPLAY set (under a
  // compositor also its WAYLAND_DISPLAY, XDG_RUNTIME_DIR and D-Bus session) and the extra
  // environment added; it is killed with its whole group at teardown. Returns its process id.
  pid_t spawn(const std::vector<std::string>& argv, const Environment& environment = {});

  // Kills a program started with spawn (its whole group) and reaps it, to close a window on
  // purpose.
  void kill(pid_t pid);

  // Whether a program started with spawn still runs, and the end of what it wrote, to say in a
  // failure why its window did not come.
  std::string whatBecameOf(pid_t pid);

  // Whether a program started with spawn has ended (it stays a zombie until teardown, so that
  // whatBecameOf can still tell its status), to stop waiting for a window that will not come.
  bool hasEnded(pid_t pid);

  bool hasWindowManager() const { return options_.windowManager; }

  // Runs a command on this display to completion and returns its standard output, for one-off
  // tools such as xdotool or xprop. Throws when it exits with a failure.
  std::string run(const std::vector<std::string>& argv);

  // Waits until a viewable top-level window with exactly this title exists (the receiver is ready),
  // returns its client window id, or 0 after the timeout, or as soon as the program `owner`
  // (started with spawn) has ended.
  WindowId waitForWindow(const std::string& title, std::chrono::milliseconds timeout = kPatience,
                         pid_t owner = -1);

  // Every client window whose title equals the text, to check how many candidates a test created.
  std::vector<WindowId> windowsTitled(const std::string& title);

  // The client windows from bottom to top, as the window manager stacks them
  // (_NET_CLIENT_LIST_STACKING).
  std::vector<WindowId> stackingOrder();

  // Gives a window the keyboard focus (through the window manager when one runs) and waits until it
  // has it, to set up a test or to steal the focus from the code under test. False on timeout.
  bool focus(WindowId window, std::chrono::milliseconds timeout = kPatience);

  // The window that holds the keyboard focus now, to check where activation put it.
  WindowId focusedWindow();

  // True when the focused window is this one or inside it.
  bool focusIsIn(WindowId window);

  // Iconifies a window (WM_CHANGE_STATE, needs the window manager), to test de-iconifying.
  bool iconify(WindowId window, std::chrono::milliseconds timeout = kPatience);

  // The whole keymap as text (xkbcomp -xkb), to check that typing put the keymap back exactly.
  std::string keymap();

  // The locked modifiers (XKB), e.g. LockMask when Caps Lock is on, to check locks survive a send.
  unsigned lockedModifiers();

  // Turns Caps Lock on or off as a user's key press would leave it.
  void setCapsLock(bool on);

  // The keycodes that are down now (XQueryKeymap); empty means nothing was left pressed.
  std::vector<int> keysDown();
  bool anyKeyDown() { return !keysDown().empty(); }

  // Saves a picture of the whole screen as PNG (import -window root), to look at what a test saw.
  void screenshot(const std::filesystem::path& png);

 private:
  void startServer();
  void startCompositor();
  Environment sessionEnvironment() const;
  static void installErrorHandler();
  void startWindowManager();
  void stopAll();
  // Ends every process of this display's Wine prefixes (run-in-wine --end) and waits for it.
  void endWinePrefixes();
  void* connection();  // the harness's own Display*, opened lazily, kept to the end

  Options options_;
  std::string display_;
  std::string waylandDisplay_;
  std::string sessionBus_;
  std::filesystem::path tempDir_;
  pid_t server_ = -1;
  std::vector<pid_t> children_;
  std::map<pid_t, std::filesystem::path> logs_;  // where each spawned program's output goes
  void* display_connection_ = nullptr;
  unsigned long clockWindow_ = 0;  // ours, on that connection, to learn the server's time
};
