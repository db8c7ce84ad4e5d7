#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

// How a screen reader sees one of the window's controls (MSAA): Windows' own description of the
// control (its text, caret, place and state), with the name and description that the control does
// not show, and for a picture that is clicked, a push button whose default action presses it.
class ControlAccessibility {
 public:
  ControlAccessibility(std::wstring name, std::wstring description);
  ~ControlAccessibility();
  ControlAccessibility(const ControlAccessibility&) = delete;
  ControlAccessibility& operator=(const ControlAccessibility&) = delete;

  // A picture, where Windows would say "client".
  void actAsPicture();
  // A push button: `press` runs for the default action, `value` gives the button's value (empty:
  // none).
  void actAsButton(std::function<void()> press, std::function<std::wstring()> value);

  // The answer to WM_GETOBJECT for the control's client object; 0 for every other object, which
  // Windows then describes itself.
  LRESULT answer(HWND control, WPARAM wParam, LPARAM lParam) const;

  struct Words;

 private:
  // Shared with the objects handed out, which a screen reader may hold past the control's end.
  std::shared_ptr<Words> words_;
};
