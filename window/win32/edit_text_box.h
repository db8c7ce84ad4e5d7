#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "accessible_control.h"
#include "text_box.h"

// Lets the composition work on a native single-line EDIT control. wchar_t is UTF-16, so texts pass
// through unchanged, and the control raises EN_CHANGE from inside SetWindowTextW, as the
// composition expects.
class EditTextBox : public TextBox {
 public:
  EditTextBox(HWND parent, int id, std::u16string_view initial);
  EditTextBox(const EditTextBox&) = delete;
  EditTextBox& operator=(const EditTextBox&) = delete;

  HWND handle() const { return edit_; }

  std::u16string text() const override;
  void setText(const std::u16string& text) override;
  void setFocus() override;
  std::size_t maxLength() const override;

  void setMaxLength(std::size_t length);

  // What screen readers call the box and tell of it; a box's window text is what it holds.
  void nameForScreenReaders(const std::wstring& name, const std::wstring& description);

  // What the user types or pastes that would go past the limit is refused whole, with this
  // called, instead of the control cutting it (which could split a character in two).
  void refuseWhatDoesNotFit(std::function<void()> refused) { refused_ = std::move(refused); }

 private:
  static LRESULT CALLBACK procedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR self);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool fits(std::size_t inserted) const;
  bool refusePaste();
  bool refuseCharacter(wchar_t character);

  HWND edit_ = nullptr;
  std::function<void()> refused_;
  std::unique_ptr<ControlAccessibility> accessibility_;
  bool refusingLowSurrogate_ = false;
};
