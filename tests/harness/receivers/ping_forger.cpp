#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "rival_status.h"

// A program that answers the window manager's pings in another client's name. Answers to
// _NET_WM_PING go to the root window, where any client can watch them; from each answer it sees
// (token T for window W) it sends the answers that W would give to the next pings, T+1 to T+COUNT,
// before W was even asked.
//
// ping_forger STATUS_FILE [COUNT]: once it watches, STATUS_FILE says "watching"; on SIGTERM it
// writes "forged N" (the answers it sent) and exits. COUNT is 1000 unless given.

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ping_forger STATUS_FILE [COUNT]\n");
    return 2;
  }
  const char* status = argv[1];
  const long count = argc > 2 ? std::atol(argv[2]) : 1000;
  rival::endOnSigterm();

  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const Window root = DefaultRootWindow(d);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  // Watching the root window as a pager does; the answers of some clients reach only a client
  // that selects StructureNotify there too.
  XSelectInput(d, root, SubstructureNotifyMask | StructureNotifyMask);
  XSync(d, False);
  rival::writeStatus(status, "watching");

  // Its own answers come back to it too, and the chat's answers to the pings it already answered:
  // only an answer past the last one it forged makes it forge more.
  std::map<Window, long> lastForged;
  long sent = 0;
  while (!rival::endAsked) {
    while (XPending(d)) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != ClientMessage || event.xclient.message_type != protocols ||
          static_cast<Atom>(event.xclient.data.l[0]) != ping)
        continue;
      const long token = event.xclient.data.l[1];
      const auto window = static_cast<Window>(event.xclient.data.l[2]);
      const auto last = lastForged.find(window);
      if (window == 0 || (last != lastForged.end() && token <= last->second)) continue;
      lastForged[window] = token + count;
      for (long next = token + 1; next <= token + count; ++next) {
        XEvent answer = event;
        answer.xclient.window = root;
        answer.xclient.data.l[1] = next;
        XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &answer);
        ++sent;
      }
      XFlush(d);
    }
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    poll(&connection, 1, 5);
  }
  rival::writeStatus(status, "forged " + std::to_string(sent));
  XCloseDisplay(d);
  return 0;
}
