#include "interruption.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace remote_backup {
namespace {

volatile std::sig_atomic_t g_received_signal = 0;
volatile std::sig_atomic_t g_watched_socket = -1;

extern "C" void record_interruption(int signal_number) {
  if (g_received_signal == 0) g_received_signal = signal_number;
  const int fd = g_watched_socket;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // async-signal-safe
}

}  // namespace

void catch_interruptions() {
  struct sigaction action {};
  action.sa_handler = record_interruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: our own waits must see EINTR
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void throw_if_interrupted() {
  if (g_received_signal != 0) throw Interruption{g_received_signal};
}

void watch_socket_for_interruption(int fd) {
  g_watched_socket = fd;
  // A signal that came before the socket existed must still wake its users.
  if (g_received_signal != 0) ::shutdown(fd, SHUT_RDWR);
}

void stop_watching_socket(int fd) {
  if (g_watched_socket == fd) g_watched_socket = -1;
}

void end_process_if_interrupted() {
  if (g_received_signal != 0) end_process_by_signal(g_received_signal);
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
