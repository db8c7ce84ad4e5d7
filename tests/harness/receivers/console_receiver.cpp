#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

#include "receiver_files.h"

// A stand-in chat that is a console window, as a chat program run in Wine's console (or in a
// Windows console) is: it opens a console window of its own titled TITLE, shows a prompt and reads
// lines with ReadConsoleW, the console echoing and editing them as the user types, and appends
// every line entered to the output file as UTF-8. A line goes through the console's own line
// editing, which takes keys, not characters: a Unicode key event (VK_PACKET) brings it nothing.
// --activations FILE gets a line each time the console window comes in front, which is when keys
// typed into it start to arrive. --changes-line C plays a console whose program writes into the
// line being typed (a status that overwrites it): once the line has three characters, its first
// one on the screen becomes C. --at-bottom shows its prompt on the screen buffer's last row, as a
// console does after much output: a line that wraps there scrolls the buffer up. --no-prompt
// reads its lines with no prompt before them, from the row's first column.

namespace {

HANDLE output = INVALID_HANDLE_VALUE;
HANDLE activations = INVALID_HANDLE_VALUE;
wchar_t changesTo = 0;
bool atBottom = false;
std::wstring_view prompt = L"> ";

HANDLE openForAppending(const wchar_t* path) {
  return CreateFileW(windowsPath(path).c_str(), FILE_APPEND_DATA,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The console window is conhost's, not ours: whether it is in front is asked, not told.
DWORD WINAPI watchActivations(void*) {
  const HWND window = GetConsoleWindow();
  for (bool inFront = false;; Sleep(10)) {
    const bool now = GetForegroundWindow() == window;
    if (now && !inFront) writeUtf8(activations, L"activated\n");
    inFront = now;
  }
}

// Overwrites the first character of the line being typed once it has three, on the screen only:
// the line the console hands over on Enter stays as typed.
DWORD WINAPI changeTheLine(void* start) {
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const COORD at = *static_cast<COORD*>(start);
  for (;; Sleep(5)) {
    wchar_t cells[3] = {};
    DWORD read = 0;
    COORD third = at;
    third.X = static_cast<SHORT>(third.X + 2);
    if (ReadConsoleOutputCharacterW(screen, cells, 1, third, &read) && read == 1 &&
        cells[0] != L' ') {
      DWORD written = 0;
      WriteConsoleOutputCharacterW(screen, &changesTo, 1, at, &written);
      return 0;
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* title = nullptr;
  const wchar_t* outputPath = nullptr;
  const wchar_t* activationsPath = nullptr;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::wcscmp(argv[i], L"--title") == 0 && hasValue)
      title = argv[++i];
    else if (std::wcscmp(argv[i], L"--output") == 0 && hasValue)
      outputPath = argv[++i];
    else if (std::wcscmp(argv[i], L"--activations") == 0 && hasValue)
      activationsPath = argv[++i];
    else if (std::wcscmp(argv[i], L"--changes-line") == 0 && hasValue)
      changesTo = argv[++i][0];
    else if (std::wcscmp(argv[i], L"--at-bottom") == 0)
      atBottom = true;
    else if (std::wcscmp(argv[i], L"--no-prompt") == 0)
      prompt = L"";
    else
      usage = true;
  }
  if (usage || !title || !outputPath) {
    writeUtf8(GetStdHandle(STD_ERROR_HANDLE),
              L"usage: console_receiver --title TITLE --output FILE [--activations FILE] "
              L"[--changes-line CHARACTER] [--at-bottom] [--no-prompt]\n");
    return 2;
  }
  output = openForAppending(outputPath);
  if (output == INVALID_HANDLE_VALUE) {
    writeUtf8(GetStdHandle(STD_ERROR_HANDLE), L"console_receiver: cannot open the output file\n");
    return 1;
  }
  // Started from a terminal or a pipe, the program has a console without a window: it gets one
  // with a window of its own.
  FreeConsole();
  if (!AllocConsole()) {
    writeUtf8(GetStdHandle(STD_ERROR_HANDLE), L"console_receiver: cannot open a console\n");
    return 1;
  }
  SetConsoleTitleW(title);
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (activationsPath) {
    activations = openForAppending(activationsPath);
    CloseHandle(CreateThread(nullptr, 0, watchActivations, nullptr, 0, nullptr));
  }
  SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  if (CONSOLE_SCREEN_BUFFER_INFO info{}; atBottom && GetConsoleScreenBufferInfo(screen, &info)) {
    const std::wstring rows(static_cast<std::size_t>(info.dwSize.Y), L'\n');
    DWORD written = 0;
    WriteConsoleW(screen, rows.data(), DWORD(rows.size()), &written, nullptr);
  }
  for (;;) {
    DWORD written = 0;
    WriteConsoleW(screen, prompt.data(), DWORD(prompt.size()), &written, nullptr);
    if (changesTo) {
      CONSOLE_SCREEN_BUFFER_INFO info{};
      GetConsoleScreenBufferInfo(screen, &info);
      static COORD start;
      start = info.dwCursorPosition;
      CloseHandle(CreateThread(nullptr, 0, changeTheLine, &start, 0, nullptr));
    }
    std::wstring line(65536, L'\0');
    DWORD read = 0;
    if (!ReadConsoleW(input, line.data(), DWORD(line.size()), &read, nullptr) || read == 0) break;
    line.resize(read);
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    writeUtf8(output, line + L'\n');
  }
  return 0;
}
