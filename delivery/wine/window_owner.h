#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "x11_client_owner.h"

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

  // The process on this machine whose X connection made the window, as the X server tells it
  // (X-Resource); none for a client of another machine. Not the window's _NET_WM_PID: any program
  // can write that, and name another user's process, or one of ours that it is not.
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
  std::string displayName_;
  std::unique_ptr<Connection> connection_;
  ClientOwner clients_;
};
