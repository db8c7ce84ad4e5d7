#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "rival_status.h"

// A program that takes the whole keyboard the way a screen locker or an open menu does (an active
// grab on the root window), and counts the key presses it gets instead of the window with the
// focus.
//
// keyboard_grabber STATUS_FILE [--on-signal]: grabs at once, or on SIGUSR1. Once the grab holds,
// STATUS_FILE says "grabbed"; on SIGTERM it reads every event the server has for it, writes
// "presses N", lets go of the keyboard and exits.
namespace {

volatile sig_atomic_t grabAsked = 0;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: keyboard_grabber STATUS_FILE [--on-signal]\n");
    return 2;
  }
  const char* status = argv[1];
  const bool onSignal = argc > 2 && std::strcmp(argv[2], "--on-signal") == 0;
  struct sigaction action {};
  action.sa_handler = [](int) { grabAsked = 1; };
  sigaction(SIGUSR1, &action, nullptr);
  rival::endOnSigterm();
  if (!onSignal) grabAsked = 1;

  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  bool grabbed = false;
  long presses = 0;
  while (!rival::endAsked) {
    if (grabAsked && !grabbed) {
      grabbed = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync,
                              CurrentTime) == GrabSuccess;
      if (grabbed) {
        XSync(d, False);
        rival::writeStatus(status, "grabbed");
      }
    }
    while (XPending(d)) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == KeyPress) ++presses;
    }
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    poll(&connection, 1, 5);
  }
  XSync(d, False);
  while (XPending(d)) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == KeyPress) ++presses;
  }
  rival::writeStatus(status, "presses " + std::to_string(presses));
  XUngrabKeyboard(d, CurrentTime);
  XCloseDisplay(d);
  return 0;
}
