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

QtLog::QtLog() { logging::setSink(&sink); }

QtLog::~QtLog() { logging::setSink(nullptr); }
