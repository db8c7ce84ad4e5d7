#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "desktop_services.h"
#include "key_string.h"

// A window handle (HWND) as a number, so that callers need not include <windows.h>.
using NativeWindow = std::uintptr_t;

// Checks wrapped around the typing of one call's keys into a window, for a caller that must know
// the keys arrived before it goes on (the chat line before its Enter). before() runs after the
// keys were read and the window was checked, before the first key, and gets the keys about to be
// typed; after() once every key was
// handed to the desktop (and, where the focused box is an edit or RichEdit control typed into with
// characters only, once the box has taken them). A failure of either ends the call with that
// failure; after() gets the key presses that were typed.
class TypingCheck {
 public:
  virtual ~TypingCheck() = default;
  virtual Result before(NativeWindow target, const std::vector<KeyAction>& keys) = 0;
  virtual Result after(NativeWindow target, const std::vector<KeyAction>& typed) = 0;
};

// The Win32 desktop services, with what a caller that already knows its window needs beyond the
// title search: the bridge that types for a Wine window finds it by its X11 window id, and must
// then bring forward and type into exactly that window.
//
// sendKeystrokes(keys) types into the window that the last activateWindow brought forward, and
// only while it is the foreground window; after an activation that failed, nowhere (both fail
// with NotBroughtForward, nothing typed). Before any activation it types into the foreground
// window.
class Win32DesktopServices : public DesktopServices {
 public:
  // Brings exactly this top-level window forward, as activateWindow does for the window its title
  // search chose; the same failures and words.
  virtual Result activateWindow(NativeWindow window) = 0;
  using DesktopServices::activateWindow;

  // Types the keys into this window, which must be the foreground window when typing starts; stops
  // as soon as another window is (FailureKind::FocusMoved).
  virtual Result sendKeystrokes(NativeWindow window, std::u16string_view keys) = 0;
  using DesktopServices::sendKeystrokes;

  // Wraps every later sendKeystrokes call; nullptr removes the check. Set it before a send, not
  // during one.
  virtual void setTypingCheck(std::shared_ptr<TypingCheck> check) = 0;
};

std::unique_ptr<Win32DesktopServices> makeWin32DesktopServices();
