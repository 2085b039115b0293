#include "lab/tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "lab/loopback_socket.h"

namespace lab {
namespace {

// Moves what `from` has to `to`; false once `from` has nothing more.
bool pass_on(int from, int to) {
  char buffer[65536];
  const ssize_t count = ::read(from, buffer, sizeof buffer);
  if (count <= 0) return false;
  for (ssize_t done = 0; done < count;) {
    const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(count - done));
    if (written <= 0) return false;
    done += written;
  }
  return true;
}

// The ports at the two ends of a loopback TCP connection.
struct ConnectionPorts {
  int local = 0;
  int remote = 0;
};

ConnectionPorts ports_of(int fd) {
  sockaddr_in local{};
  sockaddr_in remote{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  length = sizeof remote;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length);
  return {ntohs(local.sin_port), ntohs(remote.sin_port)};
}

// The port of an "ADDRESS:PORT" field of /proc/net/tcp, in hexadecimal.
int port_field(const std::string& field) {
  return std::stoi(field.substr(field.rfind(':') + 1), nullptr, 16);
}

// Whether a socket at either end of either connection has bytes queued:
// sent and not yet acknowledged, or received and not yet read. Other
// connections of the world (another run still going) are none of ours.
bool bytes_queued_on(const std::array<ConnectionPorts, 2>& connections) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      fields >> slot >> local >> remote >> state >> queues;
      if (state != "01" || queues == "00000000:00000000") continue;  // 01: established
      const int local_port = port_field(local);
      const int remote_port = port_field(remote);
      for (const ConnectionPorts& ends : connections)
        if ((local_port == ends.local && remote_port == ends.remote) ||
            (local_port == ends.remote && remote_port == ends.local))
          return true;
    }
  }
  return false;
}

}  // namespace

TcpRelay::TcpRelay(int server_port) : server_port_(server_port) {
  const LoopbackListener listener = listen_on_loopback(1);
  listener_ = listener.fd;
  port_ = listener.port;
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("cannot start the relay");
  worker_ = std::thread([this] { forward(); });
}

TcpRelay::~TcpRelay() {
  cut();
  worker_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) ::close(fd);
}

void TcpRelay::cut() {
  if (!cut_.exchange(true)) (void)!::write(wake_[1], "x", 1);
}

void TcpRelay::stall() {
  if (!stalled_.exchange(true)) (void)!::write(wake_[1], "s", 1);
}

void TcpRelay::stall_once(std::function<bool()> delivered) {
  act_once('s', std::move(delivered));
}

void TcpRelay::cut_once(std::function<bool()> delivered) {
  act_once('x', std::move(delivered));
}

void TcpRelay::act_once(char action, std::function<bool()> delivered) {
  {
    const std::lock_guard lock(mutex_);
    delivered_ = std::move(delivered);
    action_ = action;
  }
  (void)!::write(wake_[1], "d", 1);
}

void TcpRelay::forward() {
  pollfd waiting[3] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {-1, 0, 0}};
  if (::poll(waiting, 2, -1) <= 0 || cut_) return;
  const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  const int server = connect_to_loopback(server_port_);
  if (client < 0 || server < 0) {
    ::close(client);
    ::close(server);
    return;
  }
  const std::array<ConnectionPorts, 2> legs{ports_of(client), ports_of(server)};
  pollfd both[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  std::function<bool()> delivered;  // set while an action waits for it
  char action = 0;
  while (!cut_) {
    const int ready = ::poll(both, 3, delivered ? 10 : -1);
    if (ready < 0) break;
    if (ready > 0 && both[2].revents) {
      char reason = 0;
      (void)!::read(wake_[0], &reason, 1);
      if (reason == 'd') {
        const std::lock_guard lock(mutex_);
        delivered = delivered_;
        action = action_;
      } else if (reason == 's') {
        both[0].fd = both[1].fd = -1;
      } else {
        break;
      }
      continue;
    }
    if (ready > 0 && both[0].revents && !pass_on(client, server)) break;
    if (ready > 0 && both[1].revents && !pass_on(server, client)) break;
    if (delivered && delivered() && !bytes_queued_on(legs)) {
      if (action == 'x') break;
      // Stalled: nothing moves any more, and both sockets stay open until cut.
      both[0].fd = both[1].fd = -1;
      delivered = nullptr;
    }
  }
  // An abrupt end, as when a link fails: both sides see a reset.
  const linger abort_on_close{1, 0};
  for (int fd : {client, server}) {
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ::close(fd);
  }
}

}  // namespace lab
