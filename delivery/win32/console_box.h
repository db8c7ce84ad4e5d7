#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

// The input line of a chat that runs in a console window. A console answers no window message
// with what it holds (WM_GETTEXT gives its title): its line is read from the console's screen, by
// attaching to the console of a process that uses it. The line is the text from where the cursor
// stood when typing began to the end of the row the cursor is on now (a long line wraps onto the
// rows below), blanks at its end left out; the console shows it as it was typed, or without the
// characters it dropped. Every question gives up after its time limit, as a console that hangs
// would hang the send.
class ConsoleBox {
 public:
  // The console whose window this is, with where its line begins now (the cursor); none for a
  // window that is no console's, or a console that cannot be read within the time.
  static std::optional<ConsoleBox> of(HWND window, UINT timeoutMs);
  // A console's window (Windows' console host's, or Wine's).
  static bool isConsoleWindow(HWND window);

  // The line as the console shows it now; none when it cannot be read within the time.
  std::optional<std::u16string> text(UINT timeoutMs) const;

  HWND window() const { return window_; }

 private:
  ConsoleBox(HWND window, DWORD process) : window_(window), process_(process) {}

  HWND window_;
  // A process attached to the console: under Wine the window is conhost's, which is not.
  DWORD process_;
  COORD start_{};
  // The row's text before the line's start (the prompt) and the whole row above it (none on the
  // first row), to find the row once the console has scrolled it up: a line may start in the
  // first column, with no prompt to tell its row by.
  std::u16string prompt_;
  std::u16string above_;
};
