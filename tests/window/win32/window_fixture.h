#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "frm_main.h"
#include "held_line_desktop_services.h"
#include "recording_desktop_services.h"
#include "wide_text.h"

// The Windows window on the test's thread, with what drives it: its boxes' texts, its controls by
// name, and the thread's messages dispatched as the program's loop would.

inline std::u16string textOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return fromWide(text);
}
inline std::string utf8Of(HWND window) { return toUtf8(textOf(window)); }

inline const char* nameOf(int id) {
  switch (id) {
    case kPicture1:
      return "Picture1";
    case kCmdButton:
      return "cmdButton";
    case kText1:
      return "Text1";
    case kText2:
      return "Text2";
    case kText3:
      return "Text3";
  }
  return "?";
}
inline std::string nameOf(HWND control) {
  return control ? nameOf(GetDlgCtrlID(control)) : "nothing";
}

// Handles what is queued for the thread, the window's quitting included (the next test makes a
// new window); true once the end of a send came by.
inline bool dispatchPending() {
  bool sendDone = false;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == BackgroundSend::kSendDoneMessage) sendDone = true;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return sendDone;
}

template <typename Condition>
bool dispatchUntil(Condition condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  for (const auto deadline = std::chrono::steady_clock::now() + timeout;
       std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return condition();
}

inline bool dispatchUntilSendDone() {
  return dispatchUntil([] { return dispatchPending(); });
}

// The window with a desktop of the test's choice and recorders for everything that would block or
// make noise.
template <typename Desktop>
struct WindowTest : ::testing::Test {
  Desktop desktop;
  std::vector<std::string> notices;
  std::vector<std::string> failures;
  int beeps = 0;
  bool visibleDuringNotice = true;
  frmMain window{desktop, Alerts{
                              .showNotice =
                                  [this](const std::wstring& text) {
                                    notices.push_back(toUtf8(fromWide(text)));
                                    visibleDuringNotice = IsWindowVisible(window.handle());
                                  },
                              .showFailure =
                                  [this](HWND, const std::wstring& text) {
                                    failures.push_back(toUtf8(fromWide(text)));
                                  },
                              .beep = [this] { ++beeps; },
                          }};

  HWND control(int id) { return GetDlgItem(window.handle(), id); }
  HWND Text1() { return control(kText1); }
  HWND Text2() { return control(kText2); }
  HWND Text3() { return control(kText3); }
  HWND cmdButton() { return control(kCmdButton); }
  HWND Picture1() { return control(kPicture1); }

  void showActive() {
    window.show();
    SetForegroundWindow(window.handle());
    ASSERT_TRUE(dispatchUntil([this] {
      dispatchPending();
      return GetActiveWindow() == window.handle();
    })) << "the window did not become active";
  }

  // What the box does with typed characters, Backspace included.
  void type(HWND box, std::u16string_view text) {
    for (const char16_t c : text) SendMessageW(box, WM_CHAR, c, 1);
    dispatchPending();
  }

  // Empties a box the way a user would: select all, then delete.
  void clear(HWND box) {
    SendMessageW(box, EM_SETSEL, 0, -1);
    SendMessageW(box, WM_CLEAR, 0, 0);
  }

  void click(HWND picture, int x, int y) {
    SendMessageW(picture, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(picture, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }

  // Tab or Shift+Tab on the focused control, as the keyboard delivers it.
  void pressTab(bool shift = false) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = static_cast<BYTE>(shift ? 0x80 : 0);
    SetKeyboardState(keys);
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
    dispatchPending();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
  }
};

using WindowFixture = WindowTest<RecordingDesktopServices>;
using SendingWindowFixture = WindowTest<HeldLineDesktopServices>;
