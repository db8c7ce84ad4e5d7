#include "receiver_files.h"

#include <memory>
#include <string>

void writeUtf8(HANDLE file, std::wstring_view text) {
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
  if (path.empty() || path.front() != L'/') return path;
  std::wstring result = L"Z:" + path;
  for (wchar_t& c : result) {
    if (c == L'/') c = L'\\';
  }
  return result;
}

namespace {

std::string readAll(HANDLE file) {
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    bytes.append(buffer, read);
  return bytes;
}

}  // namespace

// The box takes in the file's text as the character messages a keyboard would give it, sent in
// this process with no keyboard in between, then Enter: the fastest any typing into it can be.
bool fillFrom(HWND box, const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::wstring text = fromUtf8(readAll(file));
  CloseHandle(file);
  for (const wchar_t c : text) SendMessageW(box, WM_CHAR, c, 1);
  SendMessageW(box, WM_CHAR, L'\r', 1);
  return true;
}

// Reads the requests, one path a line, and hands each to the window's thread, which owns the box.
DWORD WINAPI readFillRequests(void* window) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    pending.append(buffer, read);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      auto path = std::make_unique<std::wstring>(windowsPath(fromUtf8(pending.substr(0, end))));
      pending.erase(0, end + 1);
      if (PostMessageW(static_cast<HWND>(window), kFillMessage, 0,
                       reinterpret_cast<LPARAM>(path.get())))
        path.release();
    }
  }
  return 0;
}
