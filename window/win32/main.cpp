/*
 * Starts COM, builds the services and the window, then pumps messages until the window's WM_QUIT
 * supplies the exit code.
 */
#include <windows.h>

#include <objbase.h>

#include <memory>
#include <string>

#include "debug_log.h"
#include "desktop_services.h"
#include "frm_main.h"
#include "frm_main_texts.h"
#include "log.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  // The pictures are decoded with the Windows Imaging Component, a COM service.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

  const DebugLog log;
  logging::info(logging::Topic::Window, std::string(kProductName) + " " + kProductVersion +
                                            " started; keys are typed with SendInput");

  const std::unique_ptr<DesktopServices> desktop = makeDesktopServices();
  int exitCode = 0;
  {
    // The block ends the window's life before COM is shut down, and desktop, which it only
    // borrows, outlives it.
    frmMain window(*desktop);
    window.load();
    window.show(show);

    MSG message;
    // WM_QUIT gives 0 and an error gives -1, so both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    exitCode = static_cast<int>(message.wParam);
  }
  CoUninitialize();
  return exitCode;
}
