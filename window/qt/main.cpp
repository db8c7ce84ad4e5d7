/*
 * Runs start-up in a fixed order, then the event loop. The command line can end the program before
 * anything else is set up, and the window system is chosen before QApplication is built. load()
 * returns only when its notice is closed, so the window appears after that.
 */
#include <QApplication>
#include <QTimer>
#include <memory>
#include <optional>

#include "command_line.h"
#include "desktop_services.h"
#include "frm_main.h"
#include "program_icon.h"
#include "qt_log.h"
#include "start_up.h"
#include "termination_signals.h"

int main(int argc, char* argv[]) {
  if (const std::optional<int> status = readCommandLine(argc, argv)) return *status;
  const QtLog log;
  if (!chooseWindowSystem()) return 1;
  // Optional, so that it can be built inside the block below and still live until main returns.
  std::optional<QApplication> app;
  {
    const ExplainUnreachableDisplay explained;
    app.emplace(argc, argv);
  }
  QApplication::setApplicationName(QString::fromLatin1(kProductName));
  QApplication::setApplicationVersion(QString::fromLatin1(kProductVersion));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileId));
  QApplication::setWindowIcon(programIcon());
  qCInfo(windowLog).noquote() << QStringLiteral("%1 %2 started, Qt %3, window system %4")
                                     .arg(QString::fromLatin1(kProductName),
                                          QString::fromLatin1(kProductVersion),
                                          QString::fromLatin1(qVersion()),
                                          QGuiApplication::platformName());

  // Declared first so that it outlives the window and the desktop services it protects.
  const TerminationSignals termination;
  const std::unique_ptr<DesktopServices> desktop = makeDesktopServices();
  frmMain window(*desktop);
  QObject::connect(&termination, &TerminationSignals::terminating, &window, &QWidget::close);
  window.load();
  // A signal during load() can only close a window not yet shown; without this check show() would
  // still open it.
  if (termination.arrived()) return termination.exitStatus();
  window.show();
  // Opened while the chat is in front, like the notice, and kept under it the same way.
  QTimer::singleShot(0, &window,
                     [&] { static_cast<void>(desktop->activateOwnWindow(window.winId())); });
  const int status = QApplication::exec();
  // After a signal its own status replaces the event loop's.
  return termination.arrived() ? termination.exitStatus() : status;
}
