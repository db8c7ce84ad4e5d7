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
    explainStartUpFailure(start_up_words::kNoDesktop);
    return false;
  }
  // The chat program runs under Wine as an X11 client; only through XWayland can we reach it. A
  // window on Wayland alone could type nowhere.
  if (!x11 && wayland && !chosen) {
    explainStartUpFailure(
        start_up_words::waylandWithoutX(qEnvironmentVariable("WAYLAND_DISPLAY").toStdString()));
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
  if (x11) return start_up_words::x11Display(qEnvironmentVariable("DISPLAY").toStdString());
  if (platform.isEmpty() || platform.startsWith("wayland"))
    return start_up_words::waylandDisplay(qEnvironmentVariable("WAYLAND_DISPLAY").toStdString());
  return start_up_words::windowSystem(platform.toStdString());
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
    explainStartUpFailure(start_up_words::displayUnreachable(displayNamed()));
  } else {
    explainStartUpFailure(start_up_words::windowCannotOpen(
        displayNamed(), message.section(QLatin1Char('\n'), 0, 0).toStdString()));
  }
  std::_Exit(1);
}

}  // namespace

ExplainUnreachableDisplay::ExplainUnreachableDisplay() {
  previousHandler = qInstallMessageHandler(explainFatal);
}

ExplainUnreachableDisplay::~ExplainUnreachableDisplay() { qInstallMessageHandler(previousHandler); }
