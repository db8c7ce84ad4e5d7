#include <windows.h>

#include <objbase.h>

#include <memory>

#include "desktop_services.h"
#include "frm_main.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  // The pictures are decoded with the Windows Imaging Component, a COM service.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

  const std::unique_ptr<DesktopServices> desktop = makeDesktopServices();
  int exitCode = 0;
  {
    frmMain window(*desktop);
    window.load();
    window.show(show);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    exitCode = static_cast<int>(message.wParam);
  }
  CoUninitialize();
  return exitCode;
}
