#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "desktop_services.h"
#include "key_plan.h"
#include "key_string.h"
#include "result.h"
#include "x11_confirmation.h"
#include "x11_events.h"
#include "x11_keyboard.h"
#include "x11_spare_keys.h"
#include "x11_typing_session.h"

// Types one line of key actions, and its Enter where the request asks for it, as one run: plans it
// on the keyboard as it is, puts each generation's
// symbols on the spare keycodes once the receiver is done with their old meaning, and sends the
// strokes in batches. When the keyboard changes under it, the rest of the line is planned again
// on the new mapping. Its destructor ends the send: keys released, locks back, and the mapping put
// back now or when the receiver is done with it.
class LineTyper {
 public:
  struct Context {
    Display* display;
    const Atoms* atoms;
    EventWatch* events;
    SpareKeys* spareKeys;
    ReceiverConfirmation* confirmation;
    std::set<Window>* wineClientsPrepared;
    std::function<bool()> stopAsked;
    std::function<void(std::size_t, std::size_t)> progress;
  };

  LineTyper(Context context, TypingTarget target, const LineRequest& line);
  ~LineTyper();
  LineTyper(const LineTyper&) = delete;
  LineTyper& operator=(const LineTyper&) = delete;

  Result type();

 private:
  Result planRest();
  Result typeGeneration(const keyplan::Generation& generation, bool& replanned);
  Result useMapping(const keyplan::Generation& generation);
  Result prepareWine();
  // The failure after the keys sent so far, in the words of one of the messages; the chat's window
  // closing explains a stall or a focus move.
  Result receiverStalled() const;
  Result focusMoved() const;
  Result chatClosed() const;
  Result keyboardHeld() const;
  Result keyTaken(bool known) const;
  bool onlyEnterLeft() const;
  void noteSent(std::span<const keyplan::Stroke> strokes, const std::set<Keycode>& spareHere);
  Result stoppedAfter(FailureKind kind,
                      std::string (*message)(std::size_t typed, std::size_t total)) const;
  // How many of the line's own keys went out: the Enter is no character of the line.
  std::size_t lineKeysSent() const { return std::min(sent_, lineLength_); }

  Context c_;
  TypingTarget target_;
  const std::vector<KeyAction> actions_;  // the line's keys, then its Enter
  const std::size_t lineLength_;
  std::optional<KeyboardMap> keyboard_;
  std::set<Keycode> planBusy_;  // the keycodes of another instance that the plan kept clear of
  SpareKeys::Mapping kept_;     // spare keycodes whose symbols the plan uses as they are
  std::vector<keyplan::Generation> plan_;
  std::optional<TypingSession> session_;
  std::size_t sent_ = 0;
  std::size_t sinceMappingUse_ = 0;  // remapped keys the receiver may still be reading
};
