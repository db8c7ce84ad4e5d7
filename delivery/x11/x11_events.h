#pragma once

#include <X11/Xlib.h>

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "x11_properties.h"

// The events our main connection asks for, read in one place: answers to our pings, and changes of
// the keyboard mapping or group that another client makes while we type.
class EventWatch {
 public:
  EventWatch(Display* d, const Atoms& atoms, int xkbEventBase);

  // Reads every event that has arrived so far (no round trip).
  void pump();

  // Whether the mapping or the group changed since the last forgetKeyboardChanges().
  bool keyboardChanged() const { return keyboardChanged_; }
  void forgetKeyboardChanges() { keyboardChanged_ = false; }
  void noteKeyboardChange() { keyboardChanged_ = true; }

  // From now on only the answer to this ping, from this client, counts; answers to earlier pings
  // and answers that name another window are dropped as they come.
  void expectAnswer(long token, Window client);
  // Whether the answer to the ping expected last came.
  bool answered() const { return answered_; }

  // Tells from now on when this window is destroyed; false when it is gone already.
  bool watchDestruction(Window window);
  bool destroyed(Window window) const { return destroyed_.contains(window); }

  // Tells from now on when this window (the one with the focus) loses the keyboard to a grab: a
  // passive grab (a shortcut another client holds with XGrabKey) taking a key we pressed, or an
  // active one. Our own probing grab does the same: forgetGrabs() after it.
  void watchGrabs(Window window);
  bool grabbedAway() const { return grabbedAway_; }
  void forgetGrabs() { grabbedAway_ = false; }

 private:
  Display* display_;
  const Atoms* atoms_;
  int xkbEventBase_;
  bool keyboardChanged_ = false;
  std::optional<std::pair<long, Window>> expected_;
  bool answered_ = false;
  // Each other client's window we listen to, with what we select on it (one mask per window).
  bool select(Window window, long mask);
  std::map<Window, long> selected_;
  std::set<Window> watched_, destroyed_, grabWatched_;
  bool grabbedAway_ = false;
};

// A ping token that no other client can foresee (tokens travel as 32 bits): any client can watch
// the answers on the root window, and could answer the next ping in the chat's name if tokens
// followed each other.
long nextPingToken();
