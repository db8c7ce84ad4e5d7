/*
 * Converts between the UTF-8 of files and standard input and the UTF-16 of Windows calls, and
 * feeds text into edit boxes. readRequests cuts its input into paths and hands each to a callback;
 * fillFrom reads one such file and sends it to a box. readFillRequests only posts the paths, so
 * its blocking reads stay off the window's thread.
 */
#include "receiver_files.h"

#include <memory>
#include <string>

void writeUtf8(HANDLE file, std::wstring_view text) {
  // The first call only measures; with the length given, no terminating null is counted.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  DWORD written = 0;
  WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
  FlushFileBuffers(file);
}

std::wstring fromUtf8(std::string_view text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
  return wide;
}

std::wstring windowsPath(const std::wstring& path) {
  // "/tmp/a.txt" becomes "Z:\tmp\a.txt"; a path without a leading slash stays as it is.
  if (path.empty() || path.front() != L'/') return path;
  std::wstring result = L"Z:" + path;
  for (wchar_t& c : result) {
    if (c == L'/') c = L'\\';
  }
  return result;
}

std::optional<std::wstring> readUtf8File(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  // Collected whole before decoding, since a character's bytes may straddle two reads.
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    bytes.append(buffer, read);
  CloseHandle(file);
  return fromUtf8(bytes);
}

void readRequests(const std::function<void(std::wstring path)>& take) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    pending.append(buffer, read);
    // One read may bring several lines or part of one; the unfinished rest waits in pending for
    // its newline.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      take(windowsPath(fromUtf8(pending.substr(0, end))));
      pending.erase(0, end + 1);
    }
  }
}

bool fillFrom(HWND box, const std::wstring& path) {
  const auto text = readUtf8File(path);
  if (!text) return false;
  // SendMessageW returns only once the box has handled the character, which keeps them in order.
  for (const wchar_t c : *text) SendMessageW(box, WM_CHAR, c, 1);
  SendMessageW(box, WM_CHAR, L'\r', 1);
  return true;
}

// The window's thread owns the box: each request is handed to it.
DWORD WINAPI readFillRequests(void* window) {
  readRequests([window](std::wstring path) {
    // Freed here if posting fails; released only once the message is queued.
    auto owned = std::make_unique<std::wstring>(std::move(path));
    if (PostMessageW(static_cast<HWND>(window), kFillMessage, 0,
                     reinterpret_cast<LPARAM>(owned.get())))
      owned.release();
  });
  return 0;
}
