#pragma once

#include <X11/Xlib.h>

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

  // Takes the answer to the ping with this token from this client, if it came.
  bool takeAnswer(long token, Window client);

 private:
  Display* display_;
  const Atoms* atoms_;
  int xkbEventBase_;
  bool keyboardChanged_ = false;
  std::set<std::pair<long, Window>> answers_;
};

// A ping token no other process on the display uses (tokens travel as 32 bits).
long nextPingToken();
