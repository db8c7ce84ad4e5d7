#include "alerts.h"

#include "frm_main_texts.h"
#include "wide_text.h"

Alerts desktopAlerts() {
  return {
      .showNotice =
          [](const std::wstring& text) {
            // The window does not exist yet, and the chat window was just brought forward: the
            // notice stays on top so that it is not hidden behind the chat.
            MessageBoxW(nullptr, text.c_str(), wideFromUtf8(kProductName).c_str(),
                        MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
          },
      .showFailure =
          [](HWND owner, const std::wstring& text) {
            MessageBoxW(owner, text.c_str(), wideFromUtf8(kProductName).c_str(),
                        MB_OK | MB_ICONWARNING);
          },
      .beep = [] { MessageBeep(MB_OK); },
  };
}
