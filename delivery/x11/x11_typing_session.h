#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <set>
#include <span>
#include <tuple>

#include "key_plan.h"
#include "x11_events.h"
#include "x11_keyboard.h"
#include "x11_properties.h"
#include "x11_spare_keys.h"

// Where the keys of one send must go: the focused window when the send started, and its
// top-level (the focus may move between the frame's windows of the same program).
struct TypingTarget {
  Window focus;
  Window topLevel;
};

// The keyboard while one send types: keys left down by someone else are released and the locks
// that would change the text are off; the destructor releases every key we hold and puts the locks
// back, on every way out of the send.
//
// Each batch goes to the server under one grab, after a check that the focus is still in the
// target, that no other client holds the keyboard, and that the keyboard mapping and group are the
// ones the keys were planned on; so no key reaches another window or program, and none is typed on
// a stale plan. No key stays down between batches.
class TypingSession {
 public:
  TypingSession(Display* d, const Atoms& atoms, EventWatch& events, SpareKeys& spareKeys,
                const KeyboardMap& keyboard, TypingTarget target);
  ~TypingSession();
  TypingSession(const TypingSession&) = delete;
  TypingSession& operator=(const TypingSession&) = delete;

  // After a change of the keyboard: the modifier keys may be elsewhere now.
  void refreshModifierKeys();
  bool hasShift() const { return modifierKeys_.shift.has_value(); }

  // KeyTaken: another client's grab took a key (a shortcut it holds with XGrabKey). Its place in
  // the batch when it was the first press of its combination: the strokes before it went to the
  // target, and none after it was sent. None when the grab showed only after the whole batch (on a
  // combination that had reached the target before): the batch's keys from its first on may have
  // gone elsewhere.
  enum class Outcome { Sent, FocusMoved, KeyboardHeld, KeyboardChanged, KeyTaken };
  Outcome send(std::span<const keyplan::Stroke> strokes);
  std::optional<std::size_t> takenAt() const { return takenAt_; }

 private:
  bool focusIsOnTarget();
  bool keyboardIsFree();
  bool keyWasTaken();
  void press(const keyplan::Stroke& stroke);
  void releaseModifiers();
  void followCapsLockKey();

  Display* display_;
  const Atoms* atoms_;
  EventWatch* events_;
  SpareKeys* spareKeys_;
  TypingTarget target_;
  ModifierKeys modifierKeys_;
  Keycode capsLockKey_ = 0;
  unsigned locksToRestore_ = 0;
  unsigned locksNoted_ = 0;
  Modifiers held_ = 0;  // Shift here also stands for a symbol's second level
  // The key combinations (keycode, Shift, modifiers) that reached the target once in this send: a
  // passive grab is on a combination, so the first press of each is sent alone and checked.
  std::set<std::tuple<Keycode, bool, Modifiers>> reached_;
  std::optional<std::size_t> takenAt_;
};
