#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The stand-in chats' files: what they write for the tests, and the benchmark's requests to fill
// a box by itself.

// Written at once: a test reads the file while the chat runs.
void writeUtf8(HANDLE file, std::wstring_view text);
std::wstring fromUtf8(std::string_view text);
// Tests hand us a Unix path; Wine shows the Unix root as drive Z:.
std::wstring windowsPath(const std::wstring& path);

// With --fill-requests: a request names a file whose text the box takes in by itself. The reader
// (a thread, started with the window as its argument) hands each to the window as this message,
// whose lParam is the path, a std::wstring the window's procedure owns from then on.
constexpr UINT kFillMessage = WM_APP + 1;
DWORD WINAPI readFillRequests(void* window);
// False when the file cannot be read (GetLastError tells why).
bool fillFrom(HWND box, const std::wstring& path);
