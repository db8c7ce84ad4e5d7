#include "edit_text_box.h"

#include <commctrl.h>

#include <string>

#include "control_messages.h"
#include "wide_text.h"

namespace {

constexpr UINT_PTR kSubclassId = 1;

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What the clipboard would put into a single-line box: its text up to the first line break.
std::wstring clipboardLine(HWND owner) {
  std::wstring line;
  if (!OpenClipboard(owner)) return line;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      line = text;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return line.substr(0, line.find_first_of(L"\r\n"));
}

}  // namespace

EditTextBox::EditTextBox(HWND parent, int id, std::u16string_view initial) {
  edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", toWide(initial).c_str(),
                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | ES_AUTOHSCROLL, 0, 0, 0, 0,
                          parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          GetModuleHandleW(nullptr), nullptr);
  SetWindowSubclass(edit_, procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

std::u16string EditTextBox::text() const {
  const int length = GetWindowTextLengthW(edit_);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(edit_, text.data(), length + 1)));
  return fromWide(text);
}

// WM_SETTEXT is not held to the control's limit, so the limit is applied here, as the text box
// interface promises.
void EditTextBox::setText(const std::u16string& text) {
  std::u16string kept = text.substr(0, maxLength());
  if (kept.size() < text.size() && !kept.empty() && isHighSurrogate(kept.back())) kept.pop_back();
  SetWindowTextW(edit_, toWide(kept).c_str());
}

void EditTextBox::setFocus() { SetFocus(edit_); }

std::size_t EditTextBox::maxLength() const {
  return static_cast<std::size_t>(SendMessageW(edit_, EM_GETLIMITTEXT, 0, 0));
}

void EditTextBox::nameForScreenReaders(const std::wstring& name, const std::wstring& description) {
  accessibility_ = std::make_unique<ControlAccessibility>(name, description);
}

void EditTextBox::setMaxLength(std::size_t length) {
  SendMessageW(edit_, EM_SETLIMITTEXT, static_cast<WPARAM>(length), 0);
}

LRESULT CALLBACK EditTextBox::procedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR self) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(edit, procedure, kSubclassId);
  return reinterpret_cast<EditTextBox*>(self)->handle(message, wParam, lParam);
}

LRESULT EditTextBox::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        moveFocusFrom(edit_);
        return 0;
      }
      break;
    case WM_CHAR:
      // Tab moves the focus; Enter and Escape mean nothing in a single-line box, which would beep.
      if (wParam == L'\t' || wParam == L'\r' || wParam == L'\n' || wParam == 0x1B) return 0;
      if (refuseCharacter(static_cast<wchar_t>(wParam))) return 0;
      break;
    case WM_PASTE:
      if (refusePaste()) return 0;
      break;
    case WM_GETOBJECT:
      if (accessibility_)
        if (const LRESULT answer = accessibility_->answer(edit_, wParam, lParam)) return answer;
      break;
    default:
      break;
  }
  return DefSubclassProc(edit_, message, wParam, lParam);
}

// Whether the text stays within the limit when `inserted` units replace the selection.
bool EditTextBox::fits(std::size_t inserted) const {
  DWORD start = 0, end = 0;
  SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const auto length = static_cast<std::size_t>(GetWindowTextLengthW(edit_));
  return length - (end - start) + inserted <= maxLength();
}

bool EditTextBox::refusePaste() {
  if (!refused_ || fits(clipboardLine(edit_).size())) return false;
  refused_();
  return true;
}

// A character beyond the basic plane arrives as two WM_CHAR messages; when only one unit is left,
// the control would take the first half alone.
bool EditTextBox::refuseCharacter(wchar_t character) {
  if (!refused_) return false;
  if (isLowSurrogate(character) && refusingLowSurrogate_) {
    refusingLowSurrogate_ = false;
    return true;
  }
  refusingLowSurrogate_ = false;
  if (character < L' ') return false;  // Backspace and the other control keys insert nothing
  if (fits(isHighSurrogate(character) ? 2 : 1)) return false;
  refusingLowSurrogate_ = isHighSurrogate(character);
  refused_();
  return true;
}
