#pragma once

#include <string_view>

#include "result.h"

// What the desktop does for us: bring another program's window forward, and type into it.
class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  // Finds the top-level window whose title equals the text ignoring case, or else begins with it,
  // and brings it to the front. Succeeds only once that window holds the keyboard focus, so that
  // keys sent next reach it.
  virtual Result activateWindow(std::u16string_view title) = 0;

  // Types the key presses that the keystroke-notation text denotes into the focused window, in the
  // order of the calls. Fails without typing anything when the text breaks the notation.
  virtual Result sendKeystrokes(std::u16string_view keys) = 0;
};
