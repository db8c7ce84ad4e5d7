/*
 * Identifies text boxes by window class and questions them with messages sent under a timeout. A
 * question that fails or times out gives nullopt, which callers can tell from a real answer of
 * zero. text() builds on length() and may wait up to the timeout twice, once for each message.
 */
#include "text_box_queries.h"

#include <algorithm>
#include <cwctype>
#include <string_view>

namespace text_box {

namespace {

std::wstring lowerClassOf(HWND window) {
  wchar_t name[64] = {};
  if (!RealGetWindowClassW(window, name, 64)) return {};
  std::wstring out(name);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

}  // namespace

bool isTextBox(HWND control) {
  const std::wstring name = lowerClassOf(control);
  return name == L"edit" || name.starts_with(L"richedit");
}

HWND focusedControlOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus)
    return nullptr;
  // The thread's focus can lie in another of its top-level windows, which must not be taken for
  // this one's.
  if (info.hwndFocus != window && !IsChild(window, info.hwndFocus)) return nullptr;
  return info.hwndFocus;
}

bool countsBreakAsOne(HWND box) {
  const std::wstring name = lowerClassOf(box);
  // The bare name is version 1.0; later ones carry a suffix, as richedit20w does.
  return name.starts_with(L"richedit") && name != L"richedit";
}

std::optional<std::size_t> length(HWND box, UINT timeoutMs) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(box, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &answer))
    return std::nullopt;
  return static_cast<std::size_t>(answer);
}

std::optional<std::size_t> limit(HWND box, UINT timeoutMs) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(box, EM_GETLIMITTEXT, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &answer))
    return std::nullopt;
  return static_cast<std::size_t>(answer);
}

std::optional<std::u16string> text(HWND box, UINT timeoutMs) {
  const auto size = length(box, timeoutMs);
  if (!size) return std::nullopt;
  // WM_GETTEXT counts the terminating null in the buffer size, hence one unit more than the
  // length.
  std::wstring out(*size + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(box, WM_GETTEXT, out.size(), reinterpret_cast<LPARAM>(out.data()),
                           SMTO_ABORTIFHUNG, timeoutMs, &copied))
    return std::nullopt;
  // The text may change between the two messages: if 5 units were announced and 3 copied, 3 are
  // kept, without the null.
  out.resize(std::min<std::size_t>(copied, *size));
  return std::u16string(out.begin(), out.end());
}

std::optional<Selection> selection(HWND box, UINT timeoutMs) {
  DWORD start = 0, end = 0;
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                           reinterpret_cast<LPARAM>(&end), SMTO_ABORTIFHUNG, timeoutMs, &ignored))
    return std::nullopt;
  if (start > end) return std::nullopt;
  return Selection{start, end};
}

}  // namespace text_box
