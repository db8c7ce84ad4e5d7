#include "send_worker.h"

#include <chrono>
#include <utility>

#include "send_action.h"

namespace {

// Sends this short show no progress: it would only flicker.
constexpr qint64 kQuietMilliseconds = 500;
constexpr std::chrono::milliseconds kProgressInterval{100};

}  // namespace

SendWorker::SendWorker(DesktopServices& desktop, QObject* parent)
    : QObject(parent), desktop_(desktop) {
  setObjectName(QStringLiteral("sendWorker"));
  desktop_.setProgressListener([this](std::size_t typed, std::size_t total) {
    keysTyped_ = typed;
    keysTotal_ = total;
  });
  progressTimer_.setInterval(kProgressInterval);
  connect(&progressTimer_, &QTimer::timeout, this, &SendWorker::showProgress);
}

SendWorker::~SendWorker() {
  stopAndWait();
  desktop_.setProgressListener({});
}

bool SendWorker::start(KeyString line) {
  if (busy()) return false;
  keysTyped_ = 0;
  keysTotal_ = 0;
  sendingFor_.start();
  progressTimer_.start();
  thread_ = std::thread([this, line = std::move(line)] {
    Result sent = sendComposedLine(line, desktop_);
    // Runs on the window's thread; dropped if this object is gone by then.
    QMetaObject::invokeMethod(
        this, [this, sent = std::move(sent)] { finish(sent); }, Qt::QueuedConnection);
  });
  return true;
}

void SendWorker::stopAndWait() {
  if (!thread_.joinable()) return;
  desktop_.requestStop();
  thread_.join();
}

void SendWorker::showProgress() {
  if (sendingFor_.elapsed() < kQuietMilliseconds) return;
  const std::size_t total = keysTotal_;
  const std::size_t typed = keysTyped_;
  // Nothing reported yet (the chat window is still being brought forward, or the desktop does not
  // count its keys): the picture still shows that the send is alive.
  if (total == 0) {
    emit progressed(kProgressUnknown);
  } else {
    emit progressed(static_cast<int>(typed * 100 / total));
  }
}

void SendWorker::finish(Result result) {
  // The thread has handed over its result and is ending.
  if (thread_.joinable()) thread_.join();
  progressTimer_.stop();
  result_ = std::move(result);
  emit finished();
}
