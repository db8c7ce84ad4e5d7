#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

#include "receiver_files.h"

// The text of a box in another program's window, for the benchmark under Wine:
//   window_text --watch TITLE OUTPUT
//     makes the box of a program we did not write (Wine's notepad) a receiver like ours: each line
//     completed with Enter is appended to OUTPUT as UTF-8 and the box is emptied again. Standard
//     input carries requests, one file a line, whose text the box then takes from here as
//     character messages, one at a time, then Enter: the fastest keystrokes from outside the
//     program, the yardstick for typing into it.
//   window_text --set TITLE X Y FILE
//     puts the file's text into the box at that point of the window's client area, as a paste of
//     the whole line would (the Windows program's composed line).
//   window_text --texts TITLE
//     writes the text of every edit box in the window (a dialog's file name too) to standard
//     output, each as UTF-8 on a line of its own, for a test to see that none took keys.

namespace {

int failWith(const std::wstring& message) {
  writeUtf8(GetStdHandle(STD_ERROR_HANDLE), L"window_text: " + message + L"\n");
  return 1;
}

std::wstring textOf(HWND box) {
  const LRESULT length = SendMessageW(box, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(std::size_t(length) + 1, L'\0');
  text.resize(std::size_t(SendMessageW(box, WM_GETTEXT, text.size(), LPARAM(text.data()))));
  return text;
}

// A program's window opens some time after it starts.
HWND findWindow(const wchar_t* title) {
  for (int tries = 0; tries < 1200; ++tries) {
    if (const HWND window = FindWindowW(nullptr, title)) return window;
    Sleep(100);
  }
  return nullptr;
}

// The box belongs to another program: SendMessage from this thread reaches it all the same.
DWORD WINAPI fillOnRequest(void* box) {
  readRequests([box](const std::wstring& path) { fillFrom(static_cast<HWND>(box), path); });
  return 0;
}

// The line count is cheap to ask for and grows with the Enter that ends a line; only then is the
// whole text read, so that watching costs the box little while it takes a long line.
int watch(const wchar_t* title, const wchar_t* outputPath) {
  const HWND window = findWindow(title);
  const HWND box = window ? FindWindowExW(window, nullptr, L"Edit", nullptr) : nullptr;
  if (!box) return failWith(L"no window titled \"" + std::wstring(title) + L"\" with a box");
  const HANDLE output = CreateFileW(windowsPath(outputPath).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return failWith(L"cannot open " + std::wstring(outputPath));
  const HANDLE filler = CreateThread(nullptr, 0, fillOnRequest, box, 0, nullptr);
  if (!filler) return failWith(L"cannot start reading requests");
  CloseHandle(filler);
  for (LRESULT lines = 1; IsWindow(box); Sleep(2)) {
    const LRESULT now = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
    if (now == lines) continue;
    lines = now;
    const std::wstring text = textOf(box);
    const std::size_t end = text.rfind(L"\r\n");
    if (end == std::wstring::npos) continue;
    // Emptied before the line is written: once the benchmark sees the line, the box is ready.
    SetWindowTextW(box, L"");
    lines = 1;
    std::wstring completed;
    for (const wchar_t c : std::wstring_view(text).substr(0, end))
      if (c != L'\r') completed += c;
    writeUtf8(output, completed + L"\n");
  }
  return 0;
}

int set(const wchar_t* title, int x, int y, const wchar_t* file) {
  const HWND window = findWindow(title);
  if (!window) return failWith(L"no window titled \"" + std::wstring(title) + L"\"");
  const HWND box = ChildWindowFromPoint(window, POINT{x, y});
  if (!box || box == window) return failWith(L"no box at that point");
  const auto text = readUtf8File(windowsPath(file));
  if (!text) return failWith(L"cannot read " + std::wstring(file));
  SendMessageW(box, WM_SETTEXT, 0, LPARAM(text->c_str()));
  return textOf(box) == *text ? 0 : failWith(L"the box did not take the text");
}

BOOL CALLBACK collectEditText(HWND child, LPARAM texts) {
  wchar_t name[16] = {};
  GetClassNameW(child, name, 16);
  if (_wcsicmp(name, L"Edit") == 0)
    *reinterpret_cast<std::wstring*>(texts) += textOf(child) + L"\n";
  return TRUE;
}

int texts(const wchar_t* title) {
  const HWND window = findWindow(title);
  if (!window) return failWith(L"no window titled \"" + std::wstring(title) + L"\"");
  std::wstring all;
  EnumChildWindows(window, collectEditText, reinterpret_cast<LPARAM>(&all));
  writeUtf8(GetStdHandle(STD_OUTPUT_HANDLE), all);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"--watch") == 0) return watch(argv[2], argv[3]);
  if (argc == 6 && std::wcscmp(argv[1], L"--set") == 0)
    return set(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), argv[5]);
  if (argc == 3 && std::wcscmp(argv[1], L"--texts") == 0) return texts(argv[2]);
  return failWith(
      L"usage: window_text --watch TITLE OUTPUT | --set TITLE X Y FILE | --texts TITLE");
}
