#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

// Questions to a text box of another process. Edit and RichEdit controls answer WM_GETTEXT,
// WM_GETTEXTLENGTH and EM_GETSEL across processes: Windows and Wine copy what their pointers
// point to. Each question gives up on a box that takes longer than the timeout.
namespace text_box {

// An edit or RichEdit control.
bool isTextBox(HWND control);

// The focused control of the window's thread, where it is the window or one of its children.
HWND focusedControlOf(HWND window);

// RichEdit 2.0 and later keep a paragraph break as one character, which selections count as one,
// and give it as CR LF in WM_GETTEXT and WM_GETTEXTLENGTH. An edit control (and RichEdit 1.0)
// counts CR LF as two everywhere.
bool countsBreakAsOne(HWND box);

std::optional<std::size_t> length(HWND box, UINT timeoutMs);
// The most characters the box takes (EM_GETLIMITTEXT), as the box counts.
std::optional<std::size_t> limit(HWND box, UINT timeoutMs);
std::optional<std::u16string> text(HWND box, UINT timeoutMs);

struct Selection {
  std::size_t start = 0, end = 0;
};
// The selection as the box counts, for a box of any length: the positions come through pointers,
// since the packed answer holds no position past 65,535.
std::optional<Selection> selection(HWND box, UINT timeoutMs);

}  // namespace text_box
