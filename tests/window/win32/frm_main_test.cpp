/*
 * Checks the window's look and its typing rules through plain Win32 queries and messages: caption,
 * frame, control places, fonts, pictures, tab order and start-up. A character typed into Text1 is
 * replaced by its glyph string, which is appended to Text3 and shown alone in Text2. This happens
 * only while that character is the sole content of Text1, so the tests clear the prompt first. The
 * fixture counts beeps and records notices, failures and desktop calls, which the tests compare
 * with what they expect.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(WindowFixture, CaptionIsTheProductNameWithItsFirstThreeLettersQuoted) {
  EXPECT_EQ(utf8Of(window.handle()), "\"ZOR\" NIVEX");
  // Two quotes, three letters, a space and five letters make 11.
  EXPECT_EQ(textOf(window.handle()).size(), 11u);
}

TEST_F(WindowFixture, FrameIsFixedWithOnlyTheCloseBoxAndTheMenuTextColourBehind) {
  RECT client;
  GetClientRect(window.handle(), &client);
  EXPECT_EQ(client.right, 301);
  EXPECT_EQ(client.bottom, 162);

  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window.handle(), GWL_STYLE));
  // WS_CAPTION is made of two bits, so the whole mask is compared; a test for nonzero would pass
  // with only one of them set.
  EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_TRUE(style & WS_SYSMENU) << "the close box";
  EXPECT_FALSE(style & WS_THICKFRAME) << "the border must not resize";
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);

  // A window class may name a system colour instead of a brush, as the colour's index plus one, so
  // that index 0 is not taken for no brush.
  EXPECT_EQ(GetClassLongPtrW(window.handle(), GCLP_HBRBACKGROUND),
            static_cast<ULONG_PTR>(COLOR_MENUTEXT + 1));
  EXPECT_NE(GetClassLongPtrW(window.handle(), GCLP_HICON), 0u);
}

TEST_F(WindowFixture, ControlsSitAtTheirPlacesFrontToBack) {
  struct Expected {
    int id;
    RECT bounds;
    POINT uncovered;  // a point where nothing in front hides the control
  };
  const std::vector<Expected> frontToBack = {
      {kText3, {24, 72, 241, 105}, {130, 88}},   {kText2, {248, 72, 273, 97}, {260, 84}},
      {kText1, {24, 24, 169, 57}, {100, 40}},    {kCmdButton, {176, 24, 281, 65}, {228, 44}},
      {kPicture1, {0, 0, 313, 161}, {150, 140}},
  };

  std::vector<std::string> stacked, expectedOrder;
  // GW_CHILD gives the front child and GW_HWNDNEXT the one behind it, so the names are gathered
  // front to back.
  for (HWND child = GetWindow(window.handle(), GW_CHILD); child;
       child = GetWindow(child, GW_HWNDNEXT)) {
    stacked.push_back(nameOf(child));
  }
  for (const Expected& control : frontToBack) expectedOrder.push_back(nameOf(control.id));
  EXPECT_EQ(stacked, expectedOrder);

  for (const Expected& control : frontToBack) {
    const HWND child = GetDlgItem(window.handle(), control.id);
    RECT bounds;
    GetWindowRect(child, &bounds);
    // A RECT is passed as its two corner points, which turns screen coordinates into client ones.
    MapWindowPoints(nullptr, window.handle(), reinterpret_cast<POINT*>(&bounds), 2);
    EXPECT_EQ(std::vector({bounds.left, bounds.top, bounds.right, bounds.bottom}),
              std::vector({control.bounds.left, control.bounds.top, control.bounds.right,
                           control.bounds.bottom}))
        << nameOf(control.id);
    // Picture1 lies under all the other controls, so the order decides who is hit: (130, 88) is
    // inside both Text3 and Picture1 and must give Text3, while (150, 140) is below the boxes,
    // whose lowest edge is 105. CWP_ALL also counts hidden children, so the window need not be
    // shown.
    EXPECT_EQ(ChildWindowFromPointEx(window.handle(), control.uncovered, CWP_ALL), child)
        << nameOf(control.id);
  }
}

TEST_F(WindowFixture, BoxesAreEditableSingleLineEditsStartingWithThePrompt) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
  const std::wstring messageFont = metrics.lfMessageFont.lfFaceName;

  EXPECT_EQ(utf8Of(Text1()), "Type Yer Text Here");
  EXPECT_EQ(utf8Of(Text2()), "");
  EXPECT_EQ(utf8Of(Text3()), "");
  for (const HWND box : {Text1(), Text2(), Text3()}) {
    wchar_t className[16] = {};
    GetClassNameW(box, className, 16);
    EXPECT_EQ(std::wstring(className), L"Edit") << nameOf(box);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE));
    EXPECT_FALSE(style & ES_READONLY) << nameOf(box);
    EXPECT_FALSE(style & ES_MULTILINE) << nameOf(box);
    EXPECT_FALSE(style & ES_PASSWORD) << nameOf(box);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)), sizeof(font), &font);
    EXPECT_EQ(std::wstring(font.lfFaceName), messageFont) << nameOf(box) << ": the desktop's font";
  }
  // The tests of a full line below build their texts from this same limit.
  EXPECT_EQ(SendMessageW(Text3(), EM_GETLIMITTEXT, 0, 0), 50'000);
}

TEST_F(WindowFixture, PicturesAreTheEmbeddedOnesAtTheirNaturalSize) {
  const auto sizeOf = [](HWND picture) {
    BITMAP bitmap{};
    const auto handle = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, 0, 0));
    GetObjectW(handle, sizeof(bitmap), &bitmap);
    return std::pair(bitmap.bmWidth, bitmap.bmHeight);
  };
  // These are the sizes of the bitmaps, not of the controls: the send picture's control is 105 by
  // 41.
  EXPECT_EQ(sizeOf(Picture1()), std::pair(300L, 160L));
  EXPECT_EQ(sizeOf(cmdButton()), std::pair(100L, 40L));
}

TEST_F(WindowFixture, OpensWithFocusOnThePictureAndTabsThroughTheControlsInOrder) {
  showActive();
  ASSERT_EQ(nameOf(GetFocus()), "Picture1");

  std::vector<std::string> forwards;
  for (int press = 0; press < 5; ++press) {
    pressTab();
    forwards.push_back(nameOf(GetFocus()));
  }
  EXPECT_EQ(forwards,
            (std::vector<std::string>{"cmdButton", "Text1", "Text2", "Text3", "Picture1"}));

  std::vector<std::string> backwards;
  for (int press = 0; press < 2; ++press) {
    // The five presses above came round to Picture1, so the first step back wraps to Text3.
    pressTab(true);
    backwards.push_back(nameOf(GetFocus()));
  }
  EXPECT_EQ(backwards, (std::vector<std::string>{"Text3", "Text2"}));
}

TEST_F(WindowFixture, TypedCharactersBecomeGlyphStringsOnTheComposedLine) {
  showActive();
  clear(Text1());
  type(Text1(), u"aH+ {");

  // Piece by piece: a gives å, H gives {)}-{(}, + gives {+}, the space stays a space and { gives
  // {{}. Text2 keeps only the last of these.
  EXPECT_EQ(utf8Of(Text3()), "å{)}-{(}{+} {{}");
  EXPECT_EQ(utf8Of(Text2()), "{{}");
  EXPECT_EQ(utf8Of(Text1()), "");
  EXPECT_EQ(nameOf(GetFocus()), "Text1");
  EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFixture, TypingAfterThePromptConvertsNothingUntilASingleTabledCharacterIsLeft) {
  // The prompt has 18 characters, so this puts the caret after its end.
  SendMessageW(Text1(), EM_SETSEL, 18, 18);
  type(Text1(), u"a");
  EXPECT_EQ(utf8Of(Text1()), "Type Yer Text Herea");
  EXPECT_EQ(utf8Of(Text3()), "");

  // The box holds 19 characters, and 18 backspaces leave the T, which is then converted as if it
  // had just been typed.
  type(Text1(), std::u16string(18, u'\b'));
  EXPECT_EQ(utf8Of(Text1()), "");
  EXPECT_EQ(utf8Of(Text2()), "T");
  EXPECT_EQ(utf8Of(Text3()), "T");
}

TEST_F(WindowFixture, UntabledCharacterStaysAndHandEditsAreAppendedTo) {
  clear(Text1());
  // The slash has no glyph string and stays; the a after it is then not alone in the box, so it is
  // not converted either.
  type(Text1(), u"/a");
  EXPECT_EQ(utf8Of(Text1()), "/a");
  EXPECT_EQ(utf8Of(Text3()), "");

  type(Text3(), u"hi ");
  clear(Text1());
  type(Text1(), u"b");
  EXPECT_EQ(utf8Of(Text3()), "hi þ");
  EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFixture, GlyphStringThatDoesNotFitBeepsAndLeavesTheCharacterTyped) {
  const std::wstring nearlyFull(50'000 - 2, L'x');
  SetWindowTextW(Text3(), nearlyFull.c_str());
  clear(Text1());

  type(Text1(), u"H");  // seven characters: one too many
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(utf8Of(Text1()), "H");
  EXPECT_EQ(textOf(Text3()).size(), nearlyFull.size());
  // A refused glyph string is not shown as the last look-alike.
  EXPECT_EQ(utf8Of(Text2()), "");

  clear(Text1());
  type(Text1(), u"a");  // one character still fits
  // The count is still the one beep from H; the character that fits adds none.
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(textOf(Text3()), fromWide(nearlyFull) + u"å");
}

// Typing or pasting into a full composed line: whatever does not fit whole is refused with the
// beep; the box never takes half a character or half a paste.
TEST_F(WindowFixture, WhatDoesNotFitIntoTheComposedLineIsRefusedWhole) {
  struct Case {
    const char* what;
    std::size_t room;  // units left below the limit
    std::u16string typed;
    std::u16string pasted;
    std::u16string added;  // what the box takes; empty when it is refused
  };
  // This character is a surrogate pair, two UTF-16 units, and the limit counts units.
  const std::u16string astral = u"\U0001F600";
  // In the paste of a and the pair, three units meet room for two: the a and half of the pair
  // would fit, but nothing may be taken. With two lines only the first counts, so its three units
  // fill the room exactly.
  const std::vector<Case> cases = {
      {"a character beyond the basic plane with one unit left", 1, astral, u"", u""},
      {"a character beyond the basic plane with two units left", 2, astral, u"", astral},
      {"a basic character with no room", 0, u"a", u"", u""},
      {"a paste one unit too long", 2, u"", u"abc", u""},
      {"a paste that just fits", 3, u"", u"abc", u"abc"},
      {"a paste whose second half of a pair does not fit", 2, u"", u"a" + astral, u""},
      {"a paste of two lines takes the first", 3, u"", u"abc\r\ndefgh", u"abc"},
  };
  for (const Case& c : cases) {
    const std::wstring before(50'000 - c.room, L'x');
    SetWindowTextW(Text3(), before.c_str());
    // The caret goes to the end because the added text is expected after the filling.
    SendMessageW(Text3(), EM_SETSEL, static_cast<WPARAM>(before.size()),
                 static_cast<LPARAM>(before.size()));
    const int beepsBefore = beeps;
    if (!c.typed.empty()) type(Text3(), c.typed);
    if (!c.pasted.empty()) {
      ASSERT_TRUE(OpenClipboard(window.handle()));
      EmptyClipboard();
      // One unit more for the terminating null that CF_UNICODETEXT needs.
      const std::size_t bytes = (c.pasted.size() + 1) * sizeof(wchar_t);
      const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
      std::memcpy(GlobalLock(memory), toWide(c.pasted).c_str(), bytes);
      GlobalUnlock(memory);
      // Once this succeeds the system owns the memory, so it is not freed here.
      SetClipboardData(CF_UNICODETEXT, memory);
      CloseClipboard();
      // The paste comes after CloseClipboard, since the edit box has to open the clipboard itself.
      SendMessageW(Text3(), WM_PASTE, 0, 0);
    }
    EXPECT_EQ(textOf(Text3()), fromWide(before) + c.added) << c.what;
    // The counter runs on through the cases, so the difference is taken: one beep for a refusal,
    // even when the refused character is two units long.
    EXPECT_EQ(beeps - beepsBefore, c.added.empty() ? 1 : 0) << c.what;
  }
}

TEST_F(WindowFixture, StartUpActivatesTheChatWindowThenShowsTheNoticeBeforeTheWindow) {
  // The activation at start-up is made to fail, and the notice must still appear.
  desktop.answers.push_back(Result::failure(FailureKind::WindowNotFound, "no such window"));
  window.load();
  // The title at start-up is spelled with a small p, unlike the one the send uses, and the
  // comparison is exact.
  EXPECT_EQ(desktop.calls, std::vector<std::string>{"activate Vplaces"});
  EXPECT_EQ(notices, std::vector<std::string>{"ZORNIVEX 1.00\nMade by the ZORNIVEX authors\n2026"});
  EXPECT_FALSE(visibleDuringNotice);
  EXPECT_TRUE(failures.empty()) << "a missing chat window at start-up is no failure";
}

}  // namespace
