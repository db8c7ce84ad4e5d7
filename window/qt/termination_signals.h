#pragma once

#include <QObject>
#include <QSocketNotifier>

// Turns SIGTERM, SIGINT and SIGHUP into an orderly end on the window's thread, so that a send under
// way stops with its keys released and the keyboard mapping put back before the process goes. A
// signal handler may do next to nothing safely: it only writes the signal's number to a socket
// that the event loop watches.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  TerminationSignals();
  // Puts the previous handlers back.
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  bool arrived() const { return signal_ != 0; }
  // As a shell reports a process ended by that signal.
  int exitStatus() const { return 128 + signal_; }

 signals:
  // Connect what must end before the event loops are left; the loops end right after.
  void terminating();

 private:
  void readSignal();

  int sockets_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  int signal_ = 0;
};
