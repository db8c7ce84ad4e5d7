/*
 * Selects the X events that matter while keys are typed and turns them into flags and window sets
 * that callers query. The constructor selects on the root window and the core keyboard, and the
 * watch functions add single windows through select(). The answers change only when pump() runs,
 * so a caller pumps before it asks. A separate function draws the random tokens for pings.
 */
#include "x11_events.h"

#include <X11/XKBlib.h>

#include <random>

#include "x11_connection.h"

EventWatch::EventWatch(Display* d, const Atoms& atoms, int xkbEventBase)
    : display_(d), atoms_(&atoms), xkbEventBase_(xkbEventBase) {
  // Answers to our pings come to the root window.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask | StructureNotifyMask);
  XkbSelectEvents(d, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                  XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
  // Only group changes are asked for: a state event for every modifier would make our own Shift
  // presses look like a keyboard change.
  XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
}

void EventWatch::pump() {
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == xkbEventBase_) {
      const auto* xkb = reinterpret_cast<XkbEvent*>(&event);
      // All XKB events share one event type and differ in xkb_type. Only a map change needs Xlib's
      // cached mapping refreshed; a new keyboard or group just sets the flag.
      if (xkb->any.xkb_type == XkbMapNotify)
        XkbRefreshKeyboardMapping(const_cast<XkbMapNotifyEvent*>(&xkb->map));
      keyboardChanged_ = true;
    } else if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      keyboardChanged_ = true;
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms_->wmProtocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == atoms_->netWmPing) {
      // The answer names the client in data.l[2]; the window the event is sent to is the root.
      const std::pair<long, Window> answer{event.xclient.data.l[1],
                                           static_cast<Window>(event.xclient.data.l[2])};
      if (expected_ && answer == *expected_) answered_ = true;
    } else if (event.type == DestroyNotify && watched_.erase(event.xdestroywindow.window) > 0) {
      // Destruction of windows nobody watches is ignored, though the root selection reports its
      // children too.
      destroyed_.insert(event.xdestroywindow.window);
    } else if (event.type == FocusOut && event.xfocus.mode == NotifyGrab &&
               grabWatched_.contains(event.xfocus.window)) {
      grabbedAway_ = true;
    }
  }
}

void EventWatch::expectAnswer(long token, Window client) {
  expected_.emplace(token, client);
  answered_ = false;
}

bool EventWatch::watchDestruction(Window window) {
  if (destroyed_.contains(window)) return false;
  if (watched_.contains(window)) return true;
  // A refused selection is taken to mean that the window is gone, and is remembered so that later
  // calls answer without a request.
  if (!select(window, StructureNotifyMask)) {
    destroyed_.insert(window);
    return false;
  }
  watched_.insert(window);
  return true;
}

void EventWatch::watchGrabs(Window window) {
  if (grabWatched_.contains(window) || !select(window, FocusChangeMask)) return;
  grabWatched_.insert(window);
}

bool EventWatch::select(Window window, long mask) {
  long& selected = selected_[window];
  if ((selected & mask) == mask) return true;
  ErrorTrap trap(display_);
  // XSelectInput replaces this client's whole mask on the window, so the bits selected earlier are
  // sent again; otherwise watching grabs would end the destruction watch.
  XSelectInput(display_, window, selected | mask);
  if (trap.error()) return false;
  selected |= mask;
  return true;
}

long nextPingToken() {
  // The system's random source, not a generator seeded once: one token must not tell the next.
  std::random_device random;
  for (;;) {
    // Keeps 31 bits, so the token stays positive even where long has 32 bits; zero is drawn again.
    const long token = static_cast<long>(random() & 0x7FFFFFFF);
    if (token != 0) return token;
  }
}
