#include "qt_log.h"

#include <QString>

#include "log.h"

Q_LOGGING_CATEGORY(deliveryLog, "zornivex.delivery", QtWarningMsg)
Q_LOGGING_CATEGORY(wineLog, "zornivex.wine", QtWarningMsg)
Q_LOGGING_CATEGORY(windowLog, "zornivex.window", QtWarningMsg)

namespace {

const QLoggingCategory& categoryOf(logging::Topic topic) {
  switch (topic) {
    case logging::Topic::Delivery:
      return deliveryLog();
    case logging::Topic::Wine:
      return wineLog();
    case logging::Topic::Window:
      return windowLog();
  }
  return windowLog();
}

class QtLogSink final : public logging::Sink {
 public:
  void write(logging::Topic topic, logging::Level level, std::string_view line) override {
    const QLoggingCategory& category = categoryOf(topic);
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    if (level == logging::Level::Warning) {
      qCWarning(category).noquote() << text;
    } else {
      qCInfo(category).noquote() << text;
    }
  }
};

QtLogSink sink;

}  // namespace

// Each line with its local time, to the millisecond, before Qt's own form of it: a bug report then
// tells how the lines follow one another, and the journal's time, which is when it read the line,
// is not needed. QT_MESSAGE_PATTERN, where set, still wins.
QtLog::QtLog() {
  qSetMessagePattern(QStringLiteral(
      "%{time yyyy-MM-ddThh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
  logging::setSink(&sink);
}

QtLog::~QtLog() { logging::setSink(nullptr); }
