#include "desktop_notification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>
#include <optional>

#include "frm_main.h"

namespace {

// How long a service that is there but busy may take: the user is waiting for the program.
constexpr int kAnswerTimeoutMs = 2000;

// The session bus as its clients find it, without libdbus's fallback of starting a bus of its
// own through the X display, which would outlive us.
QString sessionBusAddress() {
  if (const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"); !address.isEmpty())
    return address;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return {};
  const QString socket = QDir(runtime).filePath(QStringLiteral("bus"));
  return QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

// Servers that show markup in the body would take a "<" of a display name for a tag.
QString plainText(QString text) {
  return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
      .replace(QLatin1Char('<'), QLatin1String("&lt;"))
      .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

}  // namespace

bool notifyDesktop(const QString& summary, const QString& body) {
  const QString address = sessionBusAddress();
  if (address.isEmpty()) return false;
  // Before the window system is chosen there is no application object yet; Qt's D-Bus needs one.
  int argc = 1;
  char name[] = "zornivex";
  char* argv[] = {name, nullptr};
  std::optional<QCoreApplication> application;
  if (!QCoreApplication::instance()) application.emplace(argc, argv);

  const QString connectionName = QStringLiteral("zornivex-notification");
  bool shown = false;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
    if (bus.isConnected()) {
      QDBusMessage notify = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.Notifications"),
          QStringLiteral("/org/freedesktop/Notifications"),
          QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
      const QString icon = QString::fromLatin1(kDesktopFileId);
      const QVariantMap hints = {{QStringLiteral("desktop-entry"), icon}};
      notify << QString::fromLatin1(kProductName) << 0u << icon << summary << plainText(body)
             << QStringList() << hints << -1;
      shown = bus.call(notify, QDBus::Block, kAnswerTimeoutMs).type() == QDBusMessage::ReplyMessage;
    }
  }
  QDBusConnection::disconnectFromBus(connectionName);
  return shown;
}
