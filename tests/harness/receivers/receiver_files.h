#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The stand-in chats' files, and window_text's: what they write for the tests, and the benchmark's
// requests to fill a box.

// Written at once: a test reads the file while the chat runs.
void writeUtf8(HANDLE file, std::wstring_view text);
std::wstring fromUtf8(std::string_view text);
// Tests hand us a Unix path; Wine shows the Unix root as drive Z:.
std::wstring windowsPath(const std::wstring& path);

// The UTF-8 text of a file, or nothing when it cannot be read (GetLastError tells why).
std::optional<std::wstring> readUtf8File(const std::wstring& path);

// Requests on standard input, one file a line, each handed on as a Windows path until the input
// ends.
void readRequests(const std::function<void(std::wstring path)>& take);

// The box takes in the file's text as the character messages a keyboard would give it, sent from
// here with no keyboard in between, then Enter: the fastest any typing into it can be. False when
// the file cannot be read.
bool fillFrom(HWND box, const std::wstring& path);

// With --fill-requests: a request names a file whose text the box takes in by itself. The reader
// (a thread, started with the window as its argument) hands each to the window as this message,
// whose lParam is the path, a std::wstring the window's procedure owns from then on.
constexpr UINT kFillMessage = WM_APP + 1;
DWORD WINAPI readFillRequests(void* window);
