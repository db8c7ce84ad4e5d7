#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "title_match.h"

struct WindowCandidate {
  HWND window;
  std::u16string title;
  TitleMatch match;
};

// The visible top-level windows of other programs whose title matches the wanted text, ignoring
// case: whole-title matches first, then prefix matches, each from the most recently active (the
// top of the Z-order) down.
std::vector<WindowCandidate> findWindows(std::u16string_view wanted);

// The window's title as it shows in its caption.
std::u16string windowTitle(HWND window);
