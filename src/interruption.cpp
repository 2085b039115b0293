#include "interruption.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace remote_backup {
namespace {

// Time left after the first signal to stop the work on the server; the
// closing step comes after it, so the whole run ends within about three
// seconds of the signal.
constexpr unsigned int k_grace_seconds = 2;

volatile std::sig_atomic_t g_received_signal = 0;
volatile std::sig_atomic_t g_watched_socket = -1;
volatile std::sig_atomic_t g_connection_kept = 0;
volatile std::sig_atomic_t g_cleaning_up = 0;

void shut_down_watched_socket() {
  const int fd = g_watched_socket;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // async-signal-safe
}

extern "C" void record_interruption(int signal_number) {
  if (g_received_signal == 0) {
    g_received_signal = signal_number;
    if (g_connection_kept != 0 && signal_number != SIGQUIT) {
      ::alarm(k_grace_seconds);  // async-signal-safe
      return;
    }
  }
  shut_down_watched_socket();
}

extern "C" void end_grace_period(int) {
  shut_down_watched_socket();
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: our own waits must see EINTR
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void catch_interruptions() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) install(signal_number, record_interruption);
  install(SIGALRM, end_grace_period);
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
