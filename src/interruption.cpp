#include "interruption.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace remote_backup {
namespace {

extern "C" void on_interruption(int signal_number) {
  record_interruption(signal_number);
}

}  // namespace

void catch_interruptions() {
  struct sigaction action {};
  action.sa_handler = on_interruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: our own waits must see EINTR
  for (const int signal_number : {SIGINT, SIGTERM}) {
    if (::sigaction(signal_number, &action, nullptr) != 0)
      throw std::runtime_error("cannot catch signal " + std::to_string(signal_number) + ": " + std::strerror(errno));
  }
}

void end_process_if_interrupted() {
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
