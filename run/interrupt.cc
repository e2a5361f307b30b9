#include "run/interrupt.h"

#include <signal.h>

#include <atomic>

namespace qv {
namespace {

// Written by the handler, read by the fit loop: a lock-free atomic is safe
// to store from a signal handler.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void OnSignal(int signal_number) {
  int expected = 0;
  if (first_signal.compare_exchange_strong(expected, signal_number)) return;
  // A second signal: the default action of this one, now.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal_number, &plain, nullptr);
  raise(signal_number);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kCaught) {
    if (s == SIGHUP) {
      // Started under nohup (or with SIGHUP ignored otherwise): left alone.
      struct sigaction before {};
      if (sigaction(SIGHUP, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    }
    sigaction(s, &action, nullptr);
  }
}

int InterruptSignal() { return first_signal.load(std::memory_order_relaxed); }

int InterruptStatus(int signal_number) { return 128 + signal_number; }

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace qv
