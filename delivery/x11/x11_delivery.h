#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop_services.h"

// Choices that a caller other than the program (a test, the benchmark) makes about X11 delivery.
struct X11DeliveryOptions {
  std::string display;  // the X display to use ("" = the DISPLAY environment variable)
  // The display is the XWayland of a Wayland session: its Wayland windows cannot be reached, and
  // its core keyboard follows the user's own keyboard as well as XTest's.
  bool waylandSession = false;
};

// The X11 services, with what a caller that wraps them (another route into the same window) needs
// to know about the window they brought forward. Called from the sending thread, like the rest.
class X11DesktopServices : public DesktopServices {
 public:
  using WindowId = std::uint64_t;  // an X window id; 0 means none

  // The client window (the one with the title, not the window manager's frame) that the last
  // successful activateWindow brought forward; 0 before one, and after one that failed.
  virtual WindowId activatedWindow() const = 0;

  // True while the X keyboard focus is in that window (it or one of its own child windows); false
  // when none was activated or the display is gone. One round trip to the server.
  virtual bool focusIsInActivatedWindow() = 0;
};

// The X11 services on the display the options name (XWayland on a Wayland session). The display
// is opened on first use; while there is none, every call fails with FailureKind::NoDisplay.
// Destroying the services waits until the keyboard mapping is back as it was.
std::unique_ptr<X11DesktopServices> makeX11DesktopServices(const X11DeliveryOptions& options);
