#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "desktop_services.h"
#include "key_string.h"

// A window handle (HWND) as a number, so that callers need not include <windows.h>.
using NativeWindow = std::uintptr_t;

// Checks wrapped around the typing of one line into a window, so that its Enter goes in only once
// the line has arrived. before() runs after the window was checked, before the first key, and gets
// the keys about to be typed; after() once every key was handed to the desktop (and, where the
// focused box is an edit or RichEdit control typed into with characters only, once the box has
// taken them) and gets the keys that were typed; beforeEnter() right before the line's Enter, and
// enterPressed() once it went in. A failure of any ends the request with that failure.
class TypingCheck {
 public:
  virtual ~TypingCheck() = default;
  virtual Result before(NativeWindow target, const std::vector<KeyAction>& keys) = 0;
  virtual Result after(NativeWindow target, const std::vector<KeyAction>& typed) = 0;
  virtual Result beforeEnter(NativeWindow target) = 0;
  virtual void enterPressed() = 0;
  // Asked while the check waits for the box: a send asked to stop ends at once. Set before
  // before().
  virtual void setStopSignal(std::function<bool()> stopRequested) = 0;
};

// The Win32 desktop services, with what a caller that already knows its window needs beyond the
// title search: the bridge that types for a Wine window finds it by its X11 window id, and must
// then bring forward and type into exactly that window.
//
// typeLine(line) types into the window that the last activateWindow brought forward, and only
// while it is the foreground window; after an activation that failed, nowhere (both fail with
// NotBroughtForward, nothing typed). Before any activation it types into the foreground window.
class Win32DesktopServices : public DesktopServices {
 public:
  // Brings exactly this top-level window forward, as activateWindow does for the window its title
  // search chose; the same failures and words.
  virtual Result activateWindow(NativeWindow window) = 0;
  using DesktopServices::activateWindow;

  // Types the line into this window, which must be the foreground window when typing starts;
  // stops as soon as another window is (FailureKind::FocusMoved). Its Enter follows once the
  // check has found the line in the box; what the window does after the Enter was handed over is
  // its own affair.
  virtual Result typeLine(NativeWindow window, const LineRequest& line) = 0;
  using DesktopServices::typeLine;

  // Wraps every later line; nullptr removes the check. Set it before a send, not during one.
  virtual void setTypingCheck(std::shared_ptr<TypingCheck> check) = 0;
};

std::unique_ptr<Win32DesktopServices> makeWin32DesktopServices();
