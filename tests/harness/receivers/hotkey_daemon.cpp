#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rival_status.h"

// A program that reacts to keyboard shortcuts the way a hotkey daemon does: a passive grab
// (XGrabKey) on the root window for each key named, alone and with Shift, so that a press of that
// key goes to it whichever window has the focus. It counts the presses it takes. (Not with any
// modifiers: the window manager's own shortcuts, such as Super+E, already hold some.)
//
// hotkey_daemon STATUS_FILE KEYSYM...: once the grabs hold, STATUS_FILE says "grabbed"; on SIGTERM
// it reads every event the server has for it, writes "presses N" and exits. A grab the server
// refuses (another client holds that key) makes it write "refused" and exit with 1.
namespace {

bool refused = false;

int noteRefusal(Display*, XErrorEvent*) {
  refused = true;
  return 0;
}

long readPresses(Display* d) {
  long presses = 0;
  while (XPending(d)) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == KeyPress) ++presses;
  }
  return presses;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hotkey_daemon STATUS_FILE KEYSYM...\n");
    return 2;
  }
  const char* status = argv[1];
  rival::endOnSigterm();

  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSetErrorHandler(noteRefusal);
  for (int i = 2; i < argc; ++i) {
    const KeySym keysym = XStringToKeysym(argv[i]);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(d, keysym);
    if (!keycode) {
      std::fprintf(stderr, "hotkey_daemon: no key for \"%s\"\n", argv[i]);
      return 2;
    }
    for (const unsigned modifiers : {0u, static_cast<unsigned>(ShiftMask)})
      XGrabKey(d, keycode, modifiers, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
  }
  XSync(d, False);
  if (refused) {
    rival::writeStatus(status, "refused");
    return 1;
  }
  rival::writeStatus(status, "grabbed");
  long presses = 0;
  while (!rival::endAsked) {
    presses += readPresses(d);
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    poll(&connection, 1, 5);
  }
  XSync(d, False);
  presses += readPresses(d);
  rival::writeStatus(status, "presses " + std::to_string(presses));
  XCloseDisplay(d);
  return 0;
}
