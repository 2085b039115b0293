#include "base/cancellation.h"

#include <sys/socket.h>

#include <atomic>

namespace remote_backup {
namespace {

// Lock-free atomics: safe in a signal handler, and read without a race by
// the SSH layer's reader thread while the handler writes on another.
std::atomic<int> g_received_signal = 0;
std::atomic<int> g_watched_socket = -1;
std::atomic<int> g_connection_kept = 0;
std::atomic<int> g_cleaning_up = 0;
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool record_interruption(int signal_number, bool may_wait) {
  if (g_received_signal == 0) {
    g_received_signal = signal_number;
    if (g_connection_kept != 0 && may_wait) return true;
  }
  shut_down_watched_socket();
  return false;
}

void shut_down_watched_socket() {
  const int fd = g_watched_socket;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // async-signal-safe
}

int recorded_interruption() {
  return g_received_signal;
}

void throw_if_interrupted() {
  if (g_received_signal != 0 && g_cleaning_up == 0) throw Interruption{g_received_signal};
}

void watch_socket_for_interruption(int fd) {
  g_watched_socket = fd;
  // A signal that came before the socket existed must still wake its users.
  if (g_received_signal != 0) ::shutdown(fd, SHUT_RDWR);
}

void stop_watching_socket(int fd) {
  if (g_watched_socket == fd) g_watched_socket = -1;
}

void keep_connection_on_interruption() {
  g_connection_kept = 1;
}

InterruptionCleanup::InterruptionCleanup() {
  g_cleaning_up = 1;
}

InterruptionCleanup::~InterruptionCleanup() {
  g_cleaning_up = 0;
}

}  // namespace remote_backup
