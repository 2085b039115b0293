// Puts a round trip of RTT_MS milliseconds between clients and a server on
// 127.0.0.1, for scripts: prints the port to connect to on a line of its own
// and relays until it receives SIGTERM or SIGINT.
//
//   latency-relay SERVER_PORT RTT_MS

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "lab/latency_relay.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SERVER_PORT RTT_MS\n", argv[0]);
    return 2;
  }
  // Blocked before any thread starts, so only sigwait below receives them.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  const lab::LatencyRelay relay(std::stoi(argv[1]), std::chrono::milliseconds(std::stoi(argv[2]) / 2));
  std::printf("%d\n", relay.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&ending, &received);
  return 0;
}
