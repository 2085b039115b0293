#include "cancellation.h"

#include <sys/socket.h>

#include <csignal>

namespace remote_backup {
namespace {

volatile std::sig_atomic_t g_received_signal = 0;
volatile std::sig_atomic_t g_watched_socket = -1;

}  // namespace

void record_interruption(int signal_number) {
  if (g_received_signal == 0) g_received_signal = signal_number;
  const int fd = g_watched_socket;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // async-signal-safe
}

int recorded_interruption() {
  return g_received_signal;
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

}  // namespace remote_backup
