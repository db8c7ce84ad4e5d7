#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Which local process owns an X11 window: what the Wine route needs to find the chat's Wine. It
// keeps a connection of its own (xcb: a window that vanishes while we look is an error value, not a
// program exit).
class WindowOwner {
 public:
  using WindowId = std::uint64_t;

  // The display as X11DeliveryOptions names it ("" = DISPLAY). Unreachable: every answer is none.
  explicit WindowOwner(const std::string& display);
  ~WindowOwner();
  WindowOwner(const WindowOwner&) = delete;
  WindowOwner& operator=(const WindowOwner&) = delete;

  // The process that made the window (_NET_WM_PID), when it runs on this machine
  // (WM_CLIENT_MACHINE names this host); a process id from elsewhere means nothing here.
  std::optional<long> localProcessOf(WindowId window);

  // The client window that has the keyboard focus (the focus window or the first window above it
  // that names its process), with its local process and its title (UTF-8); none when the focus is
  // on no such window.
  struct Focused {
    WindowId window;
    std::optional<long> process;
    std::string title;
  };
  std::optional<Focused> focusedClient();

  // The display name to hand to programs started for this display.
  const std::string& displayName() const { return displayName_; }

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::string displayName_;
};
