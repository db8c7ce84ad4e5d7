#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Who runs the program behind an X11 window, as the X server knows it: the X-Resource extension
// names the local process of the client that created the window (a property such as _NET_WM_PID
// is the program's own word, which any program can write), and /proc names that process's user.
// It keeps a connection of its own (xcb: a window that vanishes while we ask is an error value,
// not a program exit).
class ClientOwner {
 public:
  using WindowId = std::uint64_t;

  // The display as X11DeliveryOptions names it ("" = DISPLAY). Unreachable, or a server without
  // X-Resource 1.2: every answer is none.
  explicit ClientOwner(const std::string& display);
  ~ClientOwner();
  ClientOwner(const ClientOwner&) = delete;
  ClientOwner& operator=(const ClientOwner&) = delete;

  // The process on this machine whose connection created the window; none for a client that
  // connected from elsewhere, or a window that is gone.
  std::optional<pid_t> localProcessOf(WindowId window);

  // The user (real user id) of that process.
  std::optional<uid_t> userOf(WindowId window);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// A user's login name, or the number when the system has no name for it.
std::string userName(uid_t user);
