#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "chat_focus.h"
#include "key_events.h"
#include "key_string.h"
#include "virtual_keys.h"

namespace {

// A chat window that has closed is no window disabled by a dialog of its own (a destroyed window
// counts as not enabled): nothing of it holds the focus.
TEST(ChatFocusTest, AChatWindowThatClosedHasNoDialogOpen) {
  // A message-only window needs no display, which this test has none of.
  const HWND window = CreateWindowExW(0, L"STATIC", L"VPlaces", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(chatFocusOf(window).where, ChatFocus::Where::Nowhere);
}

TEST(VirtualKeysTest, EveryNamedKeyHasAVirtualKeyOfItsOwn) {
  std::set<std::uint16_t> seen;
  for (int k = static_cast<int>(NamedKey::Backspace); k <= static_cast<int>(NamedKey::KeypadDivide);
       ++k) {
    const NamedKey key = static_cast<NamedKey>(k);
    const VirtualKey vk = virtualKeyOf(key);
    EXPECT_NE(vk.code, 0) << keyName(key);
    EXPECT_TRUE(seen.insert(vk.code).second) << keyName(key) << " shares its virtual key";
  }
}

// What the events for a line of keys do: the characters in order as WM_CHAR would see them, and
// the virtual keys left down at the end (none, whatever the modifiers).
struct Played {
  std::u16string characters;
  std::set<WORD> down;
  std::vector<WORD> keysPressed;
};

Played play(const std::u16string& keys) {
  const KeyEventWriter writer(LoadKeyboardLayoutW(L"00000409", 0));  // US English
  std::vector<INPUT> events;
  for (const KeyAction& action : readKeyString(keys).actions) writer.append(action, events);
  Played played;
  for (const INPUT& event : events) {
    const bool up = event.ki.dwFlags & KEYEVENTF_KEYUP;
    if (event.ki.dwFlags & KEYEVENTF_UNICODE) {
      if (!up) played.characters += static_cast<char16_t>(event.ki.wScan);
      continue;
    }
    if (up) {
      played.down.erase(event.ki.wVk);
    } else {
      played.down.insert(event.ki.wVk);
      played.keysPressed.push_back(event.ki.wVk);
    }
  }
  return played;
}

TEST(KeyEventsTest, CharactersGoAsUnicodeWithSurrogatePairsInOrder) {
  const Played played = play(u"aÅ†😀{{}");
  EXPECT_EQ(played.characters, u"aÅ†😀{");
  EXPECT_TRUE(played.keysPressed.empty());
}

TEST(KeyEventsTest, ShiftTypesWhatTheShiftedKeyTypes) {
  // "å" has no key on the US layout, so Shift leaves it as it is, as on X11.
  EXPECT_EQ(play(u"+a+(bc)+å +1").characters, u"ABCå !");
}

TEST(KeyEventsTest, ShortcutsUseVirtualKeysAndReleaseEveryKey) {
  struct Case {
    std::u16string keys;
    std::vector<WORD> pressed;
  };
  const Case cases[] = {
      {u"^a", {VK_CONTROL, 'A'}},
      {u"%{F4}", {VK_MENU, VK_F4}},
      {u"^+{END}", {VK_SHIFT, VK_CONTROL, VK_END}},
      {u"^(ac)", {VK_CONTROL, 'A', VK_CONTROL, 'C'}},
      {u"{LEFT 3}~", {VK_LEFT, VK_LEFT, VK_LEFT, VK_RETURN}},
  };
  for (const Case& c : cases) {
    const Played played = play(c.keys);
    EXPECT_EQ(played.keysPressed, c.pressed) << std::string(c.keys.begin(), c.keys.end());
    EXPECT_TRUE(played.down.empty()) << std::string(c.keys.begin(), c.keys.end());
    EXPECT_TRUE(played.characters.empty());
  }
}

}  // namespace
