#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "x11_events.h"
#include "x11_properties.h"

// How a receiver lets us know that it has handled the keys sent so far; until then no keycode it
// may still be reading may change its meaning.
enum class Confirmation {
  Ping,  // answers _NET_WM_PING after the events before it, with its keyboard state in order (Qt)
  Wine,  // reads X events at once (the ping shows it) but turns keys into characters only when the
         // Windows program gets to each key message, with the mapping of that moment
  Unconfirmed,  // no way to tell: the spare keycodes keep one meaning for the whole send
};

class ReceiverConfirmation {
 public:
  using Clock = std::chrono::steady_clock;
  using StopAsked = std::function<bool()>;

  // No answer for this long means the receiver stopped reading: a busy program still answers
  // within a second.
  static constexpr std::chrono::seconds kStallLimit{20};

  // `inFlightUntil` outlives one send: the keys of the last one may still be read when the next
  // one changes the mapping.
  ReceiverConfirmation(Display* d, const Atoms& atoms, EventWatch& events, Window client,
                       StopAsked stopAsked, Clock::time_point& inFlightUntil);

  Confirmation kind() const { return kind_; }
  Window client() const { return client_; }
  // The receiver's window was destroyed (its program closed it, or ended) since the send began.
  bool closed() const;

  // A batch of `keys` went out.
  void noteKeysSent(std::size_t keys);

  // `strokes` keys that use remapped keycodes went out, the last of them at `position` in the line.
  void noteKeysInFlight(std::size_t strokes, std::size_t position);

  // Waits until the receiver has handled the keys sent so far, so that a keycode can change its
  // meaning. False when it did not within kStallLimit (or a stop was asked): then nothing may.
  bool waitUntilProcessed();

  // Lets the receiver read a changed mapping before the keys that need it; false as above.
  bool afterMappingChange();

  // When the spare keycodes may get their symbols back after the last keys: now for a receiver
  // that confirmed them, later for one that cannot tell, and none for one that stopped reading
  // (they keep them while this instance runs).
  std::optional<Clock::time_point> restoreTime();

  // For a receiver that cannot tell (Unconfirmed): until when its keys may be unread, as far as
  // time per key tells. Nothing is put back on that guess; only another instance goes by it.
  Clock::time_point mayBeReadUntil() const;

  // Sends _NET_WM_PING and waits up to kStallLimit for this client's answer: it has then read every
  // event we caused before it.
  bool ping();

 private:
  void sleepUntil(Clock::time_point until) const;
  bool drainWine();

  Display* display_;
  const Atoms* atoms_;
  EventWatch* events_;
  Window client_;
  StopAsked stopAsked_;
  Confirmation kind_;
  bool stalled_ = false;  // a ping went unanswered: nothing it sent may change meaning any more
  // Until then the receiver may still read remapped keys, as far as time per key tells.
  Clock::time_point* inFlightUntil_;
  std::size_t keysSinceConfirmed_ = 0;  // every key, remapped or not, since Wine last confirmed
};
