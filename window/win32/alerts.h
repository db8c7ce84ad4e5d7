#pragma once

#include <windows.h>

#include <functional>
#include <string>

// How the window reaches the user outside its own controls. Tests put recorders in their place, so
// that nothing blocks on a modal box and the beep can be counted.
struct Alerts {
  std::function<void(const std::wstring& text)> showNotice;
  std::function<void(HWND owner, const std::wstring& text)> showFailure;
  std::function<void()> beep;
};

// Message boxes titled with the product name, and the desktop's beep.
Alerts desktopAlerts();
