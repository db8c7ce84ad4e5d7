#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "key_string.h"

// Turns key actions into the input events SendInput takes, for the keyboard layout of the window
// typed into. Every key an action presses is released within that action, so the events of any
// number of whole actions leave no key down.
class KeyEventWriter {
 public:
  // With `layoutKeys`, a character the layout has a key for is typed with that key (and Shift
  // where it needs it, Caps Lock respected), and only the others as Unicode key events: for a box
  // that reads keys rather than characters (a console, a game), which drops Unicode key events.
  explicit KeyEventWriter(HKL layout, bool layoutKeys = false)
      : layout_(layout), layoutKeys_(layoutKeys) {}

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
  std::optional<char32_t> typedBy(UINT virtualKey, bool shift, bool capsLock = false) const;
  // The key of the layout that types the character, pressed; false where there is none.
  bool appendLayoutKey(char32_t character, std::vector<INPUT>& out) const;
  struct LayoutKey {
    WORD virtualKey;
    bool shift;
  };
  // One of the keys of the typing block (letters, digits, punctuation, space) that types the
  // character, with Shift or without, with the Caps Lock as it is; asked once per character.
  std::optional<LayoutKey> layoutKeyFor(char32_t character, bool capsLock) const;

  HKL layout_;
  bool layoutKeys_;
  mutable std::map<std::pair<char32_t, bool>, std::optional<LayoutKey>> layoutKeyCache_;
};
