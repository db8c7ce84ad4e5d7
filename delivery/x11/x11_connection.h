#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

// Our connections to the X server. Windows come and go while we read their properties, so an X
// error on them must not end the program (Xlib's default handler does); errors are recorded with
// the request that caused them instead, for the requests whose refusal matters.
Display* openDisplay(const std::string& name);
void closeDisplay(Display* display);

// The X errors of the requests made on the display between its construction and error(): a
// request that is only queued (XkbChangeMap returning true says no more) shows its refusal here.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);

  // Waits until the server has handled the requests so far; the error code of the first that
  // failed, if one did.
  std::optional<unsigned char> error();

 private:
  Display* display_;
  unsigned long firstRequest_;
};

// Holds every other client off while a check and the keys it allows go to the server together,
// so that nothing (a window that takes the focus, a new keyboard layout) can come in between.
class ServerGrab {
 public:
  explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
  ~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};
