/*
 * Translates a named key into its Windows virtual-key code plus a flag that marks the extended
 * keys, those whose scan code carries the E0 prefix. It is a pure lookup with no state, so calls
 * may come in any order.
 */
#include "virtual_keys.h"

#include <windows.h>

VirtualKey virtualKeyOf(NamedKey key) {
  switch (key) {
    case NamedKey::Backspace:
      return {VK_BACK, false};
    case NamedKey::Break:
      return {VK_CANCEL, true};
    case NamedKey::CapsLock:
      return {VK_CAPITAL, false};
    // Delete shares its scan code with the keypad's decimal key; the flag tells the two apart, as
    // it does for the arrows, Home, End, Insert and the paging keys.
    case NamedKey::Delete:
      return {VK_DELETE, true};
    case NamedKey::Down:
      return {VK_DOWN, true};
    case NamedKey::End:
      return {VK_END, true};
    // The keypad's Enter has the same virtual key but is extended; false means the main one.
    case NamedKey::Enter:
      return {VK_RETURN, false};
    case NamedKey::Escape:
      return {VK_ESCAPE, false};
    case NamedKey::Help:
      return {VK_HELP, false};
    case NamedKey::Home:
      return {VK_HOME, true};
    case NamedKey::Insert:
      return {VK_INSERT, true};
    case NamedKey::Left:
      return {VK_LEFT, true};
    case NamedKey::NumLock:
      return {VK_NUMLOCK, true};
    case NamedKey::PageDown:
      return {VK_NEXT, true};
    case NamedKey::PageUp:
      return {VK_PRIOR, true};
    case NamedKey::PrintScreen:
      return {VK_SNAPSHOT, true};
    case NamedKey::Right:
      return {VK_RIGHT, true};
    case NamedKey::ScrollLock:
      return {VK_SCROLL, false};
    case NamedKey::Tab:
      return {VK_TAB, false};
    case NamedKey::Up:
      return {VK_UP, true};
    case NamedKey::KeypadAdd:
      return {VK_ADD, false};
    case NamedKey::KeypadSubtract:
      return {VK_SUBTRACT, false};
    case NamedKey::KeypadMultiply:
      return {VK_MULTIPLY, false};
    case NamedKey::KeypadDivide:
      return {VK_DIVIDE, true};
    // F5 lies four past F1, so 0x70 + 4 gives 0x74, VK_F5.
    case NamedKey::F1:
    case NamedKey::F2:
    case NamedKey::F3:
    case NamedKey::F4:
    case NamedKey::F5:
    case NamedKey::F6:
    case NamedKey::F7:
    case NamedKey::F8:
    case NamedKey::F9:
    case NamedKey::F10:
    case NamedKey::F11:
    case NamedKey::F12:
    case NamedKey::F13:
    case NamedKey::F14:
    case NamedKey::F15:
    case NamedKey::F16:
      // F1 to F16 are consecutive in the notation and as virtual keys.
      return {static_cast<std::uint16_t>(VK_F1 +
                                         (static_cast<int>(key) - static_cast<int>(NamedKey::F1))),
              false};
  }
  // Reached only by a value that matches no case; 0 is no virtual key.
  return {0, false};
}
