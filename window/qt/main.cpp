#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <memory>

#include "desktop_services.h"
#include "frm_main.h"

int main(int argc, char* argv[]) {
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (!x11 && !wayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fputs(
        "zornivex: no desktop to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start zornivex from a desktop session.\n",
        stderr);
    return 1;
  }
  // The chat program runs under Wine as an X11 client; only through XWayland can we reach it.
  if (x11 && wayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "xcb");

  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kProductName));
  QApplication::setApplicationVersion(QString::fromLatin1(kProductVersion));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileId));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/icon.png")));

  const std::unique_ptr<DesktopServices> desktop = makeDesktopServices();
  frmMain window(*desktop);
  window.load();
  window.show();
  return app.exec();
}
