#include "quitsignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] written by the handler, [1] read on the GUI thread.
int pipeEnds[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // Nothing else is safe here; a full socket already holds a pending quit.
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
}

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

TQuitSignal::TQuitSignal(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) return;
  notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TQuitSignal::Received);
  SetHandler(OnSignal);
}

TQuitSignal::~TQuitSignal() {
  if (notifier_ == nullptr) return;
  SetHandler(SIG_DFL);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

void TQuitSignal::Received() {
  char bytes[16];
  while (::read(pipeEnds[1], bytes, sizeof bytes) > 0) {
  }
  Quit();
}

void TQuitSignal::Quit() {
  // Events handled before the event loop runs (while the start-up paints)
  // would lose the exit: it is tried again from the loop.
  if (QThread::currentThread()->loopLevel() == 0) {
    QTimer::singleShot(0, this, &TQuitSignal::Quit);
    return;
  }
  // Not quit(): that asks every window to close, and the splash refuses.
  QCoreApplication::exit(0);
}
