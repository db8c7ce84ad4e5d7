#include "termination_signals.h"

#include <QCoreApplication>
#include <array>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};
int writeEnd = -1;
std::array<struct sigaction, kSignals.size()> previousActions{};

void noteSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // Nothing to do when it fails: the socket is full of signals not yet read.
  [[maybe_unused]] const ssize_t written = write(writeEnd, &number, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0) return;
  writeEnd = sockets_[0];
  notifier_ = new QSocketNotifier(sockets_[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &action, &previousActions[i]);
}

TerminationSignals::~TerminationSignals() {
  if (sockets_[0] < 0) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &previousActions[i], nullptr);
  writeEnd = -1;
  delete notifier_;
  close(sockets_[0]);
  close(sockets_[1]);
}

void TerminationSignals::readSignal() {
  unsigned char number = 0;
  if (read(sockets_[1], &number, 1) != 1 || arrived()) return;
  signal_ = number;
  emit terminating();
  // Also ends a modal box's loop, such as the start-up notice, and the main loop after it.
  QCoreApplication::exit(exitStatus());
}
