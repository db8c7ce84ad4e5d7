#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Text in the keystroke notation: ordinary characters type themselves; "+", "^" and "%" hold Shift,
// Ctrl and Alt for the next item or parenthesised group; "~" is Enter; "{...}" holds a single
// literal character, a key name, or either followed by a space and a repeat count.
using KeyString = std::u16string;

enum class NamedKey {
  Backspace,
  Break,
  CapsLock,
  Delete,
  Down,
  End,
  Enter,
  Escape,
  Help,
  Home,
  Insert,
  Left,
  NumLock,
  PageDown,
  PageUp,
  PrintScreen,
  Right,
  ScrollLock,
  Tab,
  Up,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  KeypadAdd,
  KeypadSubtract,
  KeypadMultiply,
  KeypadDivide,
};

enum Modifier : std::uint8_t {
  NoModifier = 0,
  Shift = 1 << 0,
  Ctrl = 1 << 1,
  Alt = 1 << 2,
};
using Modifiers = std::uint8_t;  // a set of Modifier bits

// One key press: a character (a Unicode code point) or a named key, with the modifiers held for it.
struct KeyAction {
  std::variant<char32_t, NamedKey> key;
  Modifiers modifiers = NoModifier;

  bool operator==(const KeyAction&) const = default;
};

// A hand edit such as "{a 999999999}" must not flood the chat window.
inline constexpr unsigned kMaxRepeatCount = 1000;

struct KeyStringError {
  std::size_t position;  // 1-based, counted in characters (a surrogate pair is one)
  std::string message;   // UTF-8, ends with "at position N", e.g. `unclosed "{" at position 5`
};

struct KeyActions {
  std::vector<KeyAction> actions;       // empty when error is set
  std::optional<KeyStringError> error;  // set when the text breaks the notation

  bool ok() const { return !error; }
};

// Reads a KeyString into the key presses it denotes. Text that breaks the rules is an error,
// never a guess.
KeyActions readKeyString(std::u16string_view text);

// The reverse direction: a KeyString that types exactly the given plain text, the ten special
// characters in their brace forms.
KeyString writeKeyString(std::u16string_view plainText);

// The notation of exactly these key presses: readKeyString gives them back as they are. For a line
// that was read once and must cross to another process as text.
KeyString writeKeyActions(const std::vector<KeyAction>& actions);

// The name a user would write for a key, in capitals ("ENTER", "F12", "ADD").
std::string_view keyName(NamedKey key);
