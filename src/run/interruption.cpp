#include "run/interruption.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace remote_backup {
namespace {

// Time left after the first signal to stop the work on the server; the
// closing step comes after it, so the whole run ends within about three
// seconds of the signal.
constexpr unsigned int k_grace_seconds = 2;

constexpr std::array<int, 4> k_interruptions{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void on_interruption(int signal_number) {
  if (record_interruption(signal_number, signal_number != SIGQUIT)) ::alarm(k_grace_seconds);  // async-signal-safe
}

extern "C" void on_grace_period_end(int) {
  shut_down_watched_socket();
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: our own waits must see EINTR
  if (::sigaction(signal_number, &action, nullptr) != 0)
    throw std::runtime_error("cannot catch signal " + std::to_string(signal_number) + ": " + std::strerror(errno));
}

}  // namespace

void catch_interruptions() {
  for (const int signal_number : k_interruptions) install(signal_number, on_interruption);
  install(SIGALRM, on_grace_period_end);
}

void end_process_if_interrupted() {
  // A signal from now on ends the process at once, and one recorded before
  // is seen below: none is left unhonoured by an exit with a status.
  for (const int signal_number : k_interruptions) std::signal(signal_number, SIG_DFL);
  if (const int signal_number = recorded_interruption(); signal_number != 0) end_process_by_signal(signal_number);
}

void end_process_by_signal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
  std::raise(signal_number);
  ::_exit(128 + signal_number);  // not reached
}

}  // namespace remote_backup
