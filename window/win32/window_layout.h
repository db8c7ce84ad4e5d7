#pragma once

#include <windows.h>

#include "frm_main_design.h"
#include "gdi_object.h"

// Where everything sits, in pixels at 96 dots per inch; on denser screens all of it is scaled
// alike, so the window looks the same, only sharper.

// A fixed single border with only the close box: no minimize, no maximize, no resizing.
inline constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

// The controls' ids, by which the window routes their notifications and tests find them.
constexpr int idOf(frmMainControl control) { return 100 + static_cast<int>(control); }
inline constexpr int kPicture1 = idOf(frmMainControl::Picture1);
inline constexpr int kCmdButton = idOf(frmMainControl::cmdButton);
inline constexpr int kText1 = idOf(frmMainControl::Text1);
inline constexpr int kText2 = idOf(frmMainControl::Text2);
inline constexpr int kText3 = idOf(frmMainControl::Text3);

// A control's place as Windows writes it: left, top, right, bottom.
constexpr RECT boundsOf(const ControlDesign& design) {
  return {design.left, design.top, design.left + design.width, design.top + design.height};
}

RECT scaled(const RECT& bounds, UINT dpi);

// The outer size for the client area at the window's screen density.
RECT frameForClientArea(HWND window);

// The desktop's font for dialogs and message boxes, the native default for text boxes.
Font messageFont(UINT dpi);
