#include "window_search.h"

#include <algorithm>

#include "text_encoding.h"

namespace {

// The system's own case mapping, for all of Unicode, the one CompareStringOrdinal ignores case
// with; each UTF-16 unit maps to one, so the folded text keeps its length.
std::u32string folded(std::u16string_view text) {
  if (text.empty()) return {};
  std::wstring wide(text.begin(), text.end());
  std::wstring upper(wide.size(), L'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                   static_cast<int>(wide.size()), upper.data(),
                                   static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return toCodePoints(text);
  upper.resize(static_cast<std::size_t>(length));
  return toCodePoints(std::u16string(upper.begin(), upper.end()));
}

struct Search {
  std::u32string wanted;
  DWORD ownProcess;
  std::vector<WindowCandidate> found;
};

BOOL CALLBACK considerWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search.ownProcess) return TRUE;
  std::u16string title = windowTitle(window);
  if (title.empty()) return TRUE;
  const TitleMatch match = matchTitle(folded(title), search.wanted);
  if (match != TitleMatch::None) search.found.push_back({window, std::move(title), match});
  return TRUE;
}

}  // namespace

std::u16string windowTitle(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
  return std::u16string(title.begin(), title.end());
}

std::vector<WindowCandidate> findWindows(std::u16string_view wanted) {
  Search search{folded(wanted), GetCurrentProcessId(), {}};
  // EnumWindows goes down the Z-order, so the most recently active window comes first.
  EnumWindows(considerWindow, reinterpret_cast<LPARAM>(&search));
  std::ranges::stable_sort(search.found, [](const WindowCandidate& a, const WindowCandidate& b) {
    return a.match == TitleMatch::Whole && b.match != TitleMatch::Whole;
  });
  return std::move(search.found);
}
