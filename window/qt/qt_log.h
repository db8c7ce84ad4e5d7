#pragma once

#include <QLoggingCategory>

// The log's topics as Qt logging categories: warnings (failures) are shown by default, the rest
// with QT_LOGGING_RULES="zornivex.*=true".
Q_DECLARE_LOGGING_CATEGORY(deliveryLog)
Q_DECLARE_LOGGING_CATEGORY(wineLog)
Q_DECLARE_LOGGING_CATEGORY(windowLog)

// Connects the log of the core and the backends to Qt logging while it lives: on standard error,
// or in the journal where Qt writes there, every line of it (Qt's own too) with its time.
class QtLog {
 public:
  QtLog();
  ~QtLog();
  QtLog(const QtLog&) = delete;
  QtLog& operator=(const QtLog&) = delete;
};
