#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "key_string.h"

// Turns key actions into the input events SendInput takes, for the keyboard layout of the window
// typed into. Every key an action presses is released within that action, so the events of any
// number of whole actions leave no key down.
class KeyEventWriter {
 public:
  explicit KeyEventWriter(HKL layout) : layout_(layout) {}

  void append(const KeyAction& action, std::vector<INPUT>& out) const;

  // The events that let go of a key, for the keys a user still holds when typing starts.
  INPUT release(WORD virtualKey) const { return keyEvent(virtualKey, false, true); }

 private:
  INPUT keyEvent(WORD virtualKey, bool extended, bool up) const;
  void appendModifiers(Modifiers modifiers, bool up, std::vector<INPUT>& out) const;
  void pressWithModifiers(WORD virtualKey, bool extended, Modifiers modifiers,
                          std::vector<INPUT>& out) const;
  void appendCharacter(char32_t character, Modifiers modifiers, std::vector<INPUT>& out) const;
  char32_t withShift(char32_t character) const;
  // The character the key types with the layout, with Shift or without; none for a dead key or
  // a key that types none or several.
  std::optional<char32_t> typedBy(UINT virtualKey, bool shift) const;

  HKL layout_;
};
