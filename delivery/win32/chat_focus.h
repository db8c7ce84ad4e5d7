#pragma once

#include <windows.h>

#include <string>

// Where the keyboard focus of the chat's own thread is, which decides where keys sent to the chat
// go: into a control of its window, nowhere (no control has it), or into another top-level window
// of the chat, a dialog (one that disables the window, as a modal dialog does, or one that just
// holds the focus).
struct ChatFocus {
  enum class Where { Window, Nowhere, Dialog, Elsewhere };
  Where where = Where::Nowhere;
  HWND control = nullptr;  // Window: the focused control (the window itself or one inside it)
  HWND dialog = nullptr;   // Dialog: the chat's other top-level window that has the keys
};

ChatFocus chatFocusOf(HWND window);

// A window of the chat's process, other than the chat window, that has the keys; its title is
// named to the user.
HWND chatDialogInFront(HWND window);
