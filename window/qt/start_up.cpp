#include "start_up.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop_notification.h"
#include "frm_main_texts.h"

namespace {

// On standard error, and as a desktop notification for a user who started the program from the
// menu and would see nothing at all: the notice of a program that cannot start.
void explainStartUpFailure(const std::string& explanation) {
  std::fprintf(stderr, "zornivex: %s\n", explanation.c_str());
  std::fflush(stderr);
  // Standard error's lines go on after "zornivex: "; the notification's body stands alone.
  QString body = QString::fromStdString(explanation);
  if (!body.isEmpty()) body[0] = body[0].toUpper();
  notifyDesktop(QString::fromLatin1(kStartUpFailureSummary), body);
}

}  // namespace

bool chooseWindowSystem() {
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  const bool chosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (!x11 && !wayland && !chosen) {
    explainStartUpFailure(
        "no desktop to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start zornivex from a desktop session.");
    return false;
  }
  // The chat program runs under Wine as an X11 client; only through XWayland can we reach it. A
  // window on Wayland alone could type nowhere.
  if (!x11 && wayland && !chosen) {
    explainStartUpFailure(
        "this Wayland session has no X display for zornivex: WAYLAND_DISPLAY is set (\"" +
        qEnvironmentVariable("WAYLAND_DISPLAY").toStdString() +
        "\"), DISPLAY is not.\n"
        "The chat program runs under Wine as an X11 window, which zornivex reaches through "
        "XWayland. Turn XWayland on in your desktop's settings (GNOME and KDE Plasma start it by "
        "themselves), then start zornivex from that session, or set DISPLAY to its X display (for "
        "example DISPLAY=:0 zornivex).");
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
    explainStartUpFailure(displayNamed() +
                          " cannot be reached, so the window cannot open.\n"
                          "Start zornivex from a running desktop session, or set DISPLAY to a "
                          "display that is running.");
  } else {
    explainStartUpFailure("the window cannot open on " + displayNamed() + ": " +
                          message.section(QLatin1Char('\n'), 0, 0).toStdString() +
                          "\nInstall the Qt platform plugin it names, or start zornivex from "
                          "another desktop session.");
  }
  std::_Exit(1);
}

}  // namespace

ExplainUnreachableDisplay::ExplainUnreachableDisplay() {
  previousHandler = qInstallMessageHandler(explainFatal);
}

ExplainUnreachableDisplay::~ExplainUnreachableDisplay() { qInstallMessageHandler(previousHandler); }
