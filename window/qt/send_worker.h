#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>

#include "desktop_services.h"
#include "key_string.h"

inline constexpr int kProgressUnknown = -1;

// Types the composed line on a thread of its own, one line at a time, so that the window keeps
// painting and answering while a slow receiver takes the keys. Its signals come on the window's
// thread.
class SendWorker : public QObject {
  Q_OBJECT

 public:
  explicit SendWorker(DesktopServices& desktop, QObject* parent = nullptr);
  // Stops a send under way and waits for it, so the desktop services can be destroyed next.
  ~SendWorker() override;

  // Starts typing the line; does nothing and returns false while a send is under way.
  bool start(KeyString line);
  bool busy() const { return thread_.joinable(); }

  // Asks the send under way to stop (its keys released, the keyboard as it was) and waits for it.
  // The desktop services then refuse every later send, so this is for closing only.
  void stopAndWait();

  // The outcome of the last send, once finished() has been emitted.
  const std::optional<Result>& result() const { return result_; }

 signals:
  // For a send that has taken longer than half a second, every tenth of a second: how much of the
  // line is typed, 0 to 100, or kProgressUnknown.
  void progressed(int percent);
  void finished();

 private:
  void showProgress();
  void finish(Result result);

  DesktopServices& desktop_;
  std::thread thread_;
  std::optional<Result> result_;

  // Written by the sending thread between batches, read by the window's timer.
  std::atomic<std::size_t> keysTyped_ = 0;
  std::atomic<std::size_t> keysTotal_ = 0;
  QTimer progressTimer_;
  QElapsedTimer sendingFor_;
};
