/*
 * A single worker thread accepts one client, connects to the server and carries bytes between the
 * two sockets until the link ends. Other threads steer it by setting atomic or mutex-guarded
 * fields and then writing a byte to the wake pipe, which brings the worker out of poll to look at
 * them. Each pass of serve() first tests whether the armed count is reached, then polls, then
 * moves data within limit_for(), so an action armed before the bytes flow can't be overshot. The
 * connection's sockets, the buffers and state_ are touched by the worker alone and have no lock.
 */
#include "campaign/fault_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "lab/loopback_socket.h"

namespace campaign {
namespace {

constexpr int k_client_to_server = static_cast<int>(Direction::client_to_server);
constexpr int k_server_to_client = static_cast<int>(Direction::server_to_client);

void make_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Needs a non-blocking descriptor: on a blocking one, the read after the last byte would hang. The
// bytes carry no meaning, only the wake-up does.
void drain(int fd) {
  char buffer[512];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

FaultRelay::FaultRelay(int server_port) : server_port_(server_port) {
  const lab::LoopbackListener listener = lab::listen_on_loopback(1);
  listener_ = listener.fd;
  port_ = listener.port;
  // Non-blocking at both ends: drain() can stop when the pipe is empty, and a wake-up written to a
  // full pipe fails instead of blocking, which loses nothing since a wake-up is already waiting
  // there.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot start the relay");
  worker_ = std::thread([this] { run(); });
}

FaultRelay::~FaultRelay() {
  // Set before the write, so that the worker finds the flag once the byte wakes it.
  quitting_ = true;
  (void)!::write(wake_[1], "q", 1);
  // Joined before the descriptors are closed, as the worker still polls them. After release()
  // there is no thread left to join.
  if (worker_.joinable()) worker_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) ::close(fd);
}

std::uint64_t FaultRelay::forwarded(Direction direction) const {
  return flows_[static_cast<int>(direction)].count;
}

// The callback runs on the worker thread. The wake-up matters when the count is already reached,
// as with 0 bytes: no traffic may come to end the poll.
void FaultRelay::arm(Direction direction, std::uint64_t bytes, LinkAction action, std::function<void()> callback) {
  {
    const std::lock_guard lock(mutex_);
    armed_ = true;
    armed_direction_ = direction;
    armed_bytes_ = bytes;
    armed_action_ = action;
    callback_ = std::move(callback);
  }
  (void)!::write(wake_[1], "a", 1);
}

FaultRelay::Acted FaultRelay::acted() const {
  const std::lock_guard lock(mutex_);
  return acted_;
}

// Not to be called from the callback: the worker would be joining itself. On return the worker has
// ended, so the sockets it was serving are closed.
void FaultRelay::release() {
  releasing_ = true;
  (void)!::write(wake_[1], "r", 1);
  if (worker_.joinable()) worker_.join();
}

void FaultRelay::run() {
  pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!quitting_ && !releasing_) {
    if (::poll(waiting, 2, -1) < 0 && errno != EINTR) return;
    // Emptied before the loop tests the flags again; a byte written after this ends the next poll,
    // so no request is missed.
    drain(wake_[0]);
    if (waiting[0].revents == 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = lab::connect_to_loopback(server_port_);
    // With one half missing, the half that exists is reset, so a client isn't left waiting on a
    // server that can't be reached.
    if (client < 0 || server < 0) {
      close_both(client, server, true);
      return;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      server_side_port_ = ntohs(address.sin_port);
    serve(client, server);
    return;
  }
}

// Bytes that may still go out before the action: armed at 1000 with 400 forwarded gives 600. A
// count already passed gives 0 instead of wrapping around.
std::uint64_t FaultRelay::limit_for(Direction direction) const {
  const std::lock_guard lock(mutex_);
  const std::uint64_t count = flows_[static_cast<int>(direction)].count;
  if (!armed_ || armed_direction_ != direction) return UINT64_MAX;
  return armed_bytes_ > count ? armed_bytes_ - count : 0;
}

// Reads what `flow`'s source has and writes what its destination takes,
// never past `limit` bytes; false when the link must end with a reset.
bool FaultRelay::move(Flow& flow, bool readable, bool writable, std::uint64_t limit) {
  // Read only into an empty buffer: at most 64 KiB is held each way, and a slow destination holds
  // its source back.
  if (readable && flow.source_open && flow.pending.empty()) {
    char buffer[65536];
    const ssize_t count = ::read(flow.from, buffer, sizeof buffer);
    if (count > 0) {
      flow.pending.assign(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      flow.source_open = false;
    } else if (errno != EAGAIN && errno != EINTR) {
      return false;  // reset by the peer: passed on as a reset
    }
  }
  if (writable && !flow.pending.empty() && limit > 0) {
    const std::size_t size = limit < flow.pending.size() ? static_cast<std::size_t>(limit) : flow.pending.size();
    // MSG_NOSIGNAL turns a write to a closed connection into an error here, where SIGPIPE would
    // end the process.
    const ssize_t written = ::send(flow.to, flow.pending.data(), size, MSG_NOSIGNAL);
    if (written > 0) {
      flow.pending.erase(0, static_cast<std::size_t>(written));
      flow.count += static_cast<std::uint64_t>(written);
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  // The FIN waits until the pending bytes are out, since nothing can be sent after it; `shut`
  // keeps it to one.
  if (!flow.source_open && flow.pending.empty() && !flow.shut) {
    ::shutdown(flow.to, SHUT_WR);
    flow.shut = true;
  }
  return true;
}

void FaultRelay::serve(int client, int server) {
  connection_open_ = true;
  make_nonblocking(client);
  make_nonblocking(server);
  Flow& up = flows_[k_client_to_server];
  Flow& down = flows_[k_server_to_client];
  up.from = down.to = client;
  up.to = down.from = server;
  while (state_ != State::closed) {
    if (quitting_ || releasing_) {
      close_both(client, server, true);
      return;
    }
    bool due = false;
    {
      const std::lock_guard lock(mutex_);
      // The lock ends with this block because fire() takes the same mutex.
      due = armed_ && flows_[static_cast<int>(armed_direction_)].count >= armed_bytes_;
    }
    if (due && state_ == State::forwarding) {
      fire(client, server);
      // Back to the top, as the action may have closed the sockets or its callback armed another
      // one.
      continue;
    }
    pollfd waiting[3] = {{client, 0, 0}, {server, 0, 0}, {wake_[0], POLLIN, 0}};
    if (state_ == State::forwarding) {
      // Writability is asked for only with bytes pending, and readability only with room for them;
      // otherwise poll would return at once, again and again, with nothing to do.
      waiting[0].events = static_cast<short>((up.source_open && up.pending.empty() ? POLLIN : 0) |
                                             (down.pending.empty() ? 0 : POLLOUT));
      waiting[1].events = static_cast<short>((down.source_open && down.pending.empty() ? POLLIN : 0) |
                                             (up.pending.empty() ? 0 : POLLOUT));
    } else if (state_ == State::half_closed) {
      // Read and dropped until each side has closed.
      for (int side = 0; side < 2; ++side) waiting[side].events = side_ended_[side] ? 0 : POLLIN;
    }
    if (::poll(waiting, 3, -1) < 0 && errno != EINTR) break;
    if (waiting[2].revents) drain(wake_[0]);
    if (state_ == State::half_closed) {
      for (int side = 0; side < 2; ++side) {
        if (side_ended_[side] || waiting[side].revents == 0) continue;
        char buffer[65536];
        const ssize_t count = ::read(waiting[side].fd, buffer, sizeof buffer);
        side_ended_[side] = count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR);
      }
      if (side_ended_[0] && side_ended_[1]) close_both(client, server, false);
      continue;
    }
    if (state_ != State::forwarding) continue;
    // A hang-up or an error counts as ready, so that the read or send is tried and reports what
    // happened.
    const auto ready = [](const pollfd& entry, short event) {
      return (entry.revents & (event | POLLHUP | POLLERR)) != 0;
    };
    if (!move(up, ready(waiting[0], POLLIN), ready(waiting[1], POLLOUT), limit_for(Direction::client_to_server)) ||
        !move(down, ready(waiting[1], POLLIN), ready(waiting[0], POLLOUT), limit_for(Direction::server_to_client))) {
      close_both(client, server, true);
    } else if (up.shut && down.shut) {
      close_both(client, server, false);
    }
  }
}

void FaultRelay::fire(int client, int server) {
  LinkAction action;
  std::function<void()> callback;
  {
    // The action is taken out under the lock but carried out after it, so the callback may call
    // arm() or acted() without a deadlock. Clearing armed_ also lifts the limit for the bytes that
    // follow.
    const std::lock_guard lock(mutex_);
    armed_ = false;
    action = armed_action_;
    callback = std::move(callback_);
    acted_ = {true, flows_[k_client_to_server].count, flows_[k_server_to_client].count,
              std::chrono::system_clock::now()};
  }
  switch (action) {
    case LinkAction::reset:
      close_both(client, server, true);
      break;
    case LinkAction::fin:
      ::shutdown(client, SHUT_WR);
      ::shutdown(server, SHUT_WR);
      state_ = State::half_closed;
      break;
    case LinkAction::stall:
      state_ = State::stalled;
      break;
    case LinkAction::call:
      if (callback) callback();
      break;
  }
}

void FaultRelay::close_both(int client, int server, bool with_reset) {
  // Lingering for zero seconds makes close() send a reset instead of a FIN.
  const linger abort_on_close{1, 0};
  for (const int fd : {client, server}) {
    // Negative when run() could make only one of the two connections.
    if (fd < 0) continue;
    if (with_reset) ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ::close(fd);
  }
  state_ = State::closed;
  connection_open_ = false;
}

}  // namespace campaign
