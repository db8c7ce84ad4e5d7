#pragma once

#include <windows.h>

// Messages between the window and its controls.

// A picture box tells its parent it was clicked, in WM_COMMAND as a button would.
inline constexpr WORD kPictureClicked = 1;

// A control asks its parent to move the focus on, as Tab does: wParam is TRUE for backwards
// (Shift+Tab).
inline constexpr UINT kMoveFocusMessage = WM_APP + 1;

// Asks the parent for the focus to move on, as Tab and Shift+Tab do.
inline void moveFocusFrom(HWND control) {
  const bool backwards = GetKeyState(VK_SHIFT) < 0;
  PostMessageW(GetParent(control), kMoveFocusMessage, backwards ? TRUE : FALSE, 0);
}
