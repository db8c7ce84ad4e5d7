// A stand-in for the desktop's notification service: takes the name org.freedesktop.Notifications
// on the session bus, runs the program given after "--" and writes each Notify call it gets into
// the record file, one field a line, then exits with the program's status (its standard error
// passed through). With --no-answer it takes the calls and never answers them, as a hung service.
// Usage: fake_notification_service RECORD [--no-answer] -- PROGRAM [ARGUMENT]...
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTextStream>
#include <QVariantMap>
#include <cstdio>

class Notifications : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  Notifications(QString record, bool answer) : record_(std::move(record)), answer_(answer) {}

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    QFile file(record_);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
      QTextStream out(&file);
      out << "app: " << app << "\nreplaces: " << replaces << "\nicon: " << icon
          << "\nsummary: " << summary << "\nbody: " << body << "\nactions: " << actions.join(',')
          << "\ndesktop-entry: " << hints.value(QStringLiteral("desktop-entry")).toString()
          << "\ntimeout: " << timeout << "\n";
    }
    if (!answer_) setDelayedReply(true);  // and no reply follows
    return 1;
  }

 private:
  QString record_;
  bool answer_;
};

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments().mid(1);
  const qsizetype dashes = arguments.indexOf(QStringLiteral("--"));
  if (arguments.size() < 3 || dashes < 1 || dashes + 1 >= arguments.size()) {
    std::fputs("usage: fake_notification_service RECORD [--no-answer] -- PROGRAM [ARGUMENT]...\n",
               stderr);
    return 2;
  }
  const bool answer = !arguments.mid(1, dashes - 1).contains(QStringLiteral("--no-answer"));
  Notifications service(arguments.front(), answer);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "fake_notification_service: cannot take the name on the bus: %s\n",
                 qPrintable(bus.lastError().message()));
    return 2;
  }

  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  QObject::connect(&program, &QProcess::finished, &app, [&](int status, QProcess::ExitStatus how) {
    QCoreApplication::exit(how == QProcess::NormalExit ? status : 128);
  });
  QObject::connect(&program, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) QCoreApplication::exit(127);
  });
  program.start(arguments[dashes + 1], arguments.mid(dashes + 2));
  return QCoreApplication::exec();
}

#include "fake_notification_service.moc"
