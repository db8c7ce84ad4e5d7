#include "start_up.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>

bool chooseWindowSystem() {
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  const bool chosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (!x11 && !wayland && !chosen) {
    std::fputs(
        "zornivex: no desktop to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start zornivex from a desktop session.\n",
        stderr);
    return false;
  }
  // The chat program runs under Wine as an X11 client; only through XWayland can we reach it. A
  // window on Wayland alone could type nowhere.
  if (!x11 && wayland && !chosen) {
    std::fprintf(stderr,
                 "zornivex: this Wayland session has no X display for zornivex: WAYLAND_DISPLAY "
                 "is set (\"%s\"), DISPLAY is not.\n"
                 "The chat program runs under Wine as an X11 window, which zornivex reaches "
                 "through XWayland. Turn XWayland on in your desktop's settings (GNOME and KDE "
                 "Plasma start it by themselves), then start zornivex from that session, or set "
                 "DISPLAY to its X display (for example DISPLAY=:0 zornivex).\n",
                 qgetenv("WAYLAND_DISPLAY").constData());
    return false;
  }
  if (x11 && wayland && !chosen) qputenv("QT_QPA_PLATFORM", "xcb");
  return true;
}

namespace {

// The display the window system would be reached at, as the user would look it up.
std::string displayNamed() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const bool x11 =
      platform.isEmpty() ? !qEnvironmentVariableIsEmpty("DISPLAY") : platform.startsWith("xcb");
  if (x11)
    return "the X11 display \"" + qEnvironmentVariable("DISPLAY").toStdString() + "\" (DISPLAY)";
  if (platform.isEmpty() || platform.startsWith("wayland")) {
    return "the Wayland display \"" + qEnvironmentVariable("WAYLAND_DISPLAY").toStdString() +
           "\" (WAYLAND_DISPLAY)";
  }
  return "the window system \"" + platform.toStdString() + "\" (QT_QPA_PLATFORM)";
}

QtMessageHandler previousHandler = nullptr;
bool connectionFailed = false;

void explainFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (message.contains(QLatin1String("could not connect"), Qt::CaseInsensitive)) {
      connectionFailed = true;
    }
    if (previousHandler) {
      previousHandler(type, context, message);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
    return;
  }
  // Nothing is ours yet (no keys, no mapping), so there is nothing to put back.
  if (connectionFailed) {
    std::fprintf(stderr,
                 "zornivex: %s cannot be reached, so the window cannot open.\n"
                 "Start zornivex from a running desktop session, or set DISPLAY to a display "
                 "that is running.\n",
                 displayNamed().c_str());
  } else {
    std::fprintf(stderr,
                 "zornivex: the window cannot open on %s: %s\n"
                 "Install the Qt platform plugin it names, or start zornivex from another desktop "
                 "session.\n",
                 displayNamed().c_str(), qPrintable(message.section(QLatin1Char('\n'), 0, 0)));
  }
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

ExplainUnreachableDisplay::ExplainUnreachableDisplay() {
  previousHandler = qInstallMessageHandler(explainFatal);
}

ExplainUnreachableDisplay::~ExplainUnreachableDisplay() { qInstallMessageHandler(previousHandler); }
