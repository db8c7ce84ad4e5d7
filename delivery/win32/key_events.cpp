#include "key_events.h"

#include <array>
#include <utility>

#include "keyboard_watch.h"
#include "virtual_keys.h"

namespace {

INPUT unicodeEvent(wchar_t unit, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wScan = unit;
  input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
  input.ki.dwExtraInfo = KeyboardWatch::mark();
  return input;
}

// Both halves of a surrogate pair, each pressed and released, in order: the receiver gets two
// WM_CHAR messages that it joins into the one character.
void appendUnicode(char32_t character, std::vector<INPUT>& out) {
  std::array<wchar_t, 2> units{static_cast<wchar_t>(character), 0};
  std::size_t count = 1;
  if (character > 0xFFFF) {
    const char32_t v = character - 0x10000;
    units = {static_cast<wchar_t>(0xD800 + (v >> 10)), static_cast<wchar_t>(0xDC00 + (v & 0x3FF))};
    count = 2;
  }
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(unicodeEvent(units[i], false));
    out.push_back(unicodeEvent(units[i], true));
  }
}

constexpr std::array<std::pair<Modifier, WORD>, 3> kModifierKeys{
    {{Shift, VK_SHIFT}, {Ctrl, VK_CONTROL}, {Alt, VK_MENU}}};

// VkKeyScanEx reports the shift state a character needs as bits: 1 Shift, 2 Ctrl, 4 Alt.
Modifiers modifiersOfShiftState(int state) {
  return static_cast<Modifiers>(((state & 1) ? Shift : NoModifier) |
                                ((state & 2) ? Ctrl : NoModifier) |
                                ((state & 4) ? Alt : NoModifier));
}

}  // namespace

INPUT KeyEventWriter::keyEvent(WORD virtualKey, bool extended, bool up) const {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyExW(virtualKey, MAPVK_VK_TO_VSC, layout_));
  input.ki.dwFlags = (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
  input.ki.dwExtraInfo = KeyboardWatch::mark();
  return input;
}

// Modifiers go down in the order Shift, Ctrl, Alt and come up in the reverse order.
void KeyEventWriter::appendModifiers(Modifiers modifiers, bool up, std::vector<INPUT>& out) const {
  if (!up) {
    for (const auto& [modifier, key] : kModifierKeys)
      if (modifiers & modifier) out.push_back(keyEvent(key, false, false));
    return;
  }
  for (auto it = kModifierKeys.rbegin(); it != kModifierKeys.rend(); ++it)
    if (modifiers & it->first) out.push_back(keyEvent(it->second, false, true));
}

void KeyEventWriter::pressWithModifiers(WORD virtualKey, bool extended, Modifiers modifiers,
                                        std::vector<INPUT>& out) const {
  appendModifiers(modifiers, false, out);
  out.push_back(keyEvent(virtualKey, extended, false));
  out.push_back(keyEvent(virtualKey, extended, true));
  appendModifiers(modifiers, true, out);
}

// What the layout's key for the character types with Shift ("a" gives "A"); a character that has
// no key of its own, or whose key needs more than itself, stays as it is. This is what the key
// with Shift held types on X11 too, and it keeps Caps Lock out of the result.
char32_t KeyEventWriter::withShift(char32_t character) const {
  if (character > 0xFFFF) return character;
  const SHORT scan = VkKeyScanExW(static_cast<wchar_t>(character), layout_);
  if (scan == -1 || (scan >> 8) != 0) return character;
  const UINT virtualKey = LOBYTE(scan);
  // Wine answers for a character of no key with the key of its base letter ("a" for "å"); that
  // key is the character's own only when it types the character itself.
  if (typedBy(virtualKey, false) != character) return character;
  return typedBy(virtualKey, true).value_or(character);
}

std::optional<char32_t> KeyEventWriter::typedBy(UINT virtualKey, bool shift, bool capsLock) const {
  std::array<BYTE, 256> state{};
  if (shift) {
    state[VK_SHIFT] = 0x80;
    state[VK_LSHIFT] = 0x80;
  }
  if (capsLock) state[VK_CAPITAL] = 0x01;
  std::array<wchar_t, 4> typed{};
  // Flag 4: leave the keyboard state of this thread alone (no dead key left pending).
  const int count =
      ToUnicodeEx(virtualKey, MapVirtualKeyExW(virtualKey, MAPVK_VK_TO_VSC, layout_), state.data(),
                  typed.data(), static_cast<int>(typed.size()), 4, layout_);
  if (count != 1) return std::nullopt;
  return static_cast<char32_t>(typed[0]);
}

namespace {

// The keys that type characters. VkKeyScanEx may name another (Wine names the keypad's own
// parenthesis keys for "(" and ")", which a box that reads keys takes for nothing).
bool typingKey(UINT virtualKey) {
  return virtualKey == VK_SPACE || (virtualKey >= '0' && virtualKey <= '9') ||
         (virtualKey >= 'A' && virtualKey <= 'Z') ||
         (virtualKey >= VK_OEM_1 && virtualKey <= VK_OEM_3) ||
         (virtualKey >= VK_OEM_4 && virtualKey <= VK_OEM_8) || virtualKey == VK_OEM_102;
}

}  // namespace

std::optional<KeyEventWriter::LayoutKey> KeyEventWriter::layoutKeyFor(char32_t character,
                                                                      bool capsLock) const {
  const auto known = layoutKeyCache_.find({character, capsLock});
  if (known != layoutKeyCache_.end()) return known->second;
  std::optional<LayoutKey> found;
  const auto types = [&](UINT virtualKey) {
    for (const bool shift : {false, true})
      if (typedBy(virtualKey, shift, capsLock) == character) {
        found = LayoutKey{static_cast<WORD>(virtualKey), shift};
        return true;
      }
    return false;
  };
  // What a key types is asked of the layout with the lock as it is now, rather than taken from
  // VkKeyScanEx, which Wine answers with the base letter's key for an accented one.
  const SHORT scan = VkKeyScanExW(static_cast<wchar_t>(character), layout_);
  if (!(scan != -1 && typingKey(LOBYTE(scan)) && types(LOBYTE(scan))))
    for (UINT virtualKey = 0x20; virtualKey <= 0xE2 && !found; ++virtualKey)
      if (typingKey(virtualKey)) types(virtualKey);
  layoutKeyCache_.emplace(std::pair{character, capsLock}, found);
  return found;
}

bool KeyEventWriter::appendLayoutKey(char32_t character, std::vector<INPUT>& out) const {
  if (character > 0xFFFF || character < 0x20) return false;
  const auto key = layoutKeyFor(character, GetKeyState(VK_CAPITAL) & 1);
  if (!key) return false;
  pressWithModifiers(key->virtualKey, false, key->shift ? Shift : NoModifier, out);
  return true;
}

void KeyEventWriter::appendCharacter(char32_t character, Modifiers modifiers,
                                     std::vector<INPUT>& out) const {
  if (character == U'\t' || character == U'\r' || character == U'\n') {
    const VirtualKey key = virtualKeyOf(character == U'\t' ? NamedKey::Tab : NamedKey::Enter);
    pressWithModifiers(key.code, key.extended, modifiers, out);
    return;
  }
  if (modifiers & Shift) character = withShift(character);
  if (!(modifiers & (Ctrl | Alt))) {
    if (!layoutKeys_ || !appendLayoutKey(character, out)) appendUnicode(character, out);
    return;
  }
  // With Ctrl or Alt the receiver looks for a shortcut, which it knows by the virtual key.
  const SHORT scan = character <= 0xFFFF ? VkKeyScanExW(static_cast<wchar_t>(character), layout_)
                                         : static_cast<SHORT>(-1);
  if (scan != -1) {
    pressWithModifiers(LOBYTE(scan), false,
                       static_cast<Modifiers>(modifiers | modifiersOfShiftState(HIBYTE(scan))),
                       out);
    return;
  }
  if ((character >= U'a' && character <= U'z') || (character >= U'0' && character <= U'9')) {
    const WORD key = static_cast<WORD>(character >= U'a' ? character - U'a' + 'A' : character);
    pressWithModifiers(key, false, modifiers, out);
    return;
  }
  // No key has it: the character itself, with the modifiers held around it.
  appendModifiers(modifiers, false, out);
  appendUnicode(character, out);
  appendModifiers(modifiers, true, out);
}

void KeyEventWriter::append(const KeyAction& action, std::vector<INPUT>& out) const {
  if (const auto* named = std::get_if<NamedKey>(&action.key)) {
    const VirtualKey key = virtualKeyOf(*named);
    pressWithModifiers(key.code, key.extended, action.modifiers, out);
    return;
  }
  appendCharacter(std::get<char32_t>(action.key), action.modifiers, out);
}
