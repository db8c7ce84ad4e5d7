#pragma once

#include <windows.h>

#include "gdi_object.h"

// Where everything sits, in pixels at 96 dots per inch; on denser screens all of it is scaled
// alike, so the window looks the same, only sharper.

// A fixed single border with only the close box: no minimize, no maximize, no resizing.
inline constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
inline constexpr SIZE kClientArea = {301, 162};

// The controls' ids, by which the window routes their notifications and tests find them.
enum frmMainControl : int {
  kPicture1 = 100,
  kCmdButton = 101,
  kText1 = 102,
  kText2 = 103,
  kText3 = 104,
};

struct ControlPlace {
  int id;
  RECT bounds;  // left, top, right, bottom
};

inline constexpr ControlPlace kControlPlaces[] = {
    {kPicture1, {0, 0, 313, 161}}, {kCmdButton, {176, 24, 281, 65}}, {kText1, {24, 24, 169, 57}},
    {kText2, {248, 72, 273, 97}},  {kText3, {24, 72, 241, 105}},
};

RECT scaled(const RECT& bounds, UINT dpi);

// The outer size for the client area at the window's screen density.
RECT frameForClientArea(HWND window);

// The desktop's font for dialogs and message boxes, the native default for text boxes.
Font messageFont(UINT dpi);
