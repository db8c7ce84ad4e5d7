#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <functional>

#include "x11_events.h"
#include "x11_properties.h"

// How a receiver lets us know that it has handled the keys sent so far; until then no keycode it
// may still be reading may change its meaning.
enum class Confirmation {
  Ping,  // answers _NET_WM_PING after the events before it, with its keyboard state in order (Qt)
  Wine,  // reads X events at once (the ping shows it) but turns keys into characters only when the
         // Windows program gets to each key message, with the mapping of that moment
  Unconfirmed,  // no way to tell: time per key
};

class ReceiverConfirmation {
 public:
  using Clock = std::chrono::steady_clock;
  using StopAsked = std::function<bool()>;

  // `inFlightUntil` outlives one send: the keys of the last one may still be read when the next
  // one changes the mapping.
  ReceiverConfirmation(Display* d, const Atoms& atoms, EventWatch& events, Window client,
                       StopAsked stopAsked, Clock::time_point& inFlightUntil);

  Confirmation kind() const { return kind_; }
  Window client() const { return client_; }

  // `strokes` keys that use remapped keycodes went out, the last of them at `position` in the line.
  void noteKeysInFlight(std::size_t strokes, std::size_t position);

  // Waits until the receiver has handled the keys sent so far (or a stop was asked), so that a
  // keycode can change its meaning.
  void waitUntilProcessed();

  // Lets the receiver read a changed mapping before the keys that need it.
  void afterMappingChange();

  // When the spare keycodes may get their symbols back after the last keys: now for a receiver
  // that confirmed them, later for one that cannot tell.
  Clock::time_point restoreTime();

  // Sends _NET_WM_PING and waits for this client's answer: it has then read every event we caused
  // before it. A receiver that leaves a ping unanswered is not pinged again: time per key tells.
  bool ping();

 private:
  void sleepUntil(Clock::time_point until) const;
  void drainWine();

  Display* display_;
  const Atoms* atoms_;
  EventWatch* events_;
  Window client_;
  StopAsked stopAsked_;
  Confirmation kind_;
  bool answersPings_;
  // Until then the receiver may still read remapped keys, as far as time per key tells.
  Clock::time_point* inFlightUntil_;
  std::size_t strokesUnconfirmed_ = 0;  // keys typed since the receiver last confirmed
};
