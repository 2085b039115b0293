#include "ssh/ssh_session.h"

#include <fcntl.h>
#include <libssh/server.h>  // ssh_send_keepalive, which clients use too
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/cancellation.h"
#include "base/text/server_text.h"
#include "known_hosts/host_key_algorithms.h"
#include "ssh/home_directory.h"
#include "ssh/host_key_check.h"
#include "ssh/remote_error.h"

namespace remote_backup {
namespace {

// A path that can never exist (/dev/null is no directory), for both of
// libssh's known-hosts files: this program reads the user's file itself,
// and libssh would otherwise reorder the host-key algorithms by its own
// reading of it. libssh rejects an empty path.
constexpr const char* k_no_known_hosts = "/dev/null/no-known-hosts";

std::uint16_t tcp_port(std::int64_t port) {
  if (port < 1 || port > 65535)
    throw RemoteError("port " + std::to_string(port) + " is outside the TCP port range 1-65535");
  return static_cast<std::uint16_t>(port);
}

// libssh reads a leading '~' of a path as a home directory ("~user/…"); a
// relative path that starts with one is the same path after "./".
std::string without_leading_tilde(const std::string& path) {
  return !path.empty() && path.front() == '~' ? "./" + path : path;
}

std::string seconds_text(std::chrono::milliseconds duration) {
  const auto tenths = duration.count() / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

// Waits for traffic on the session: ssh_event_dopoll reads what arrives and
// files it into the channels' buffers. The session goes back to its own
// poll context afterwards.
class SessionEvent {
 public:
  explicit SessionEvent(ssh_session session) : session_(session), event_(ssh_event_new()) {
    if (event_ == nullptr || ssh_event_add_session(event_, session_) != SSH_OK)
      throw RemoteError("cannot wait for data on the SSH connection");
  }
  ~SessionEvent() {
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  SessionEvent(const SessionEvent&) = delete;
  SessionEvent& operator=(const SessionEvent&) = delete;

  int poll(int timeout_ms) { return ssh_event_dopoll(event_, timeout_ms); }

 private:
  ssh_session session_;
  ssh_event event_;
};

}  // namespace

SshSession::SshSession(LinkCheck link_check) : link_check_(link_check), session_(ssh_new(), &ssh_free) {
  if (!session_) throw RemoteError("cannot create an SSH session");
}

SshSession::~SshSession() {
  close();
}

void SshSession::connect(const std::string& host, std::int64_t port, const std::string& user) {
  const std::uint16_t checked_port = tcp_port(port);
  const unsigned int port_option = checked_port;
  const int off = 0;
  const std::string ssh_dir = without_leading_tilde(ssh_directory());
  const KnownHosts known_hosts = read_known_hosts(known_hosts_path());
  const std::string host_key_algorithms = preferred_host_key_algorithms(known_hosts, host, checked_port);
  // Each of libssh's blocking steps waits at most this long for the server.
  const auto bound = std::chrono::duration_cast<std::chrono::microseconds>(link_check_.bound());
  const long timeout_seconds = static_cast<long>(bound.count() / 1'000'000);
  const long timeout_microseconds = static_cast<long>(bound.count() % 1'000'000);

  // Resolving and connecting first gives the clearest error for a bad host name.
  socket_ = connect_tcp(host, checked_port);
  enable_tcp_keepalive(socket_, link_check_.interval, link_check_.unanswered_limit);
  set_option(SSH_OPTIONS_PROCESS_CONFIG, &off, "ProcessConfig");
  set_option(SSH_OPTIONS_HOST, host.c_str(), "host name");
  set_option(SSH_OPTIONS_PORT, &port_option, "port");
  set_option(SSH_OPTIONS_USER, user.c_str(), "user name");
  set_option(SSH_OPTIONS_SSH_DIR, ssh_dir.c_str(), "ssh directory");
  set_option(SSH_OPTIONS_KNOWNHOSTS, k_no_known_hosts, "known-hosts file");
  set_option(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, k_no_known_hosts, "global known-hosts file");
  set_option(SSH_OPTIONS_HOSTKEYS, host_key_algorithms.c_str(), "host-key algorithms");
  set_option(SSH_OPTIONS_TIMEOUT, &timeout_seconds, "timeout");
  set_option(SSH_OPTIONS_TIMEOUT_USEC, &timeout_microseconds, "timeout");

  // Who closes the TCP socket. socket_ owns the descriptor connect_tcp
  // opened; only close() below closes it, after libssh has let go, so the
  // interruption handler, which shuts the socket down by that number, never
  // reaches a number already given to another file. libssh gets a duplicate
  // and owns that one: libssh 0.10 closes the descriptor it was handed on
  // its own error paths (a failed write, a failed connect) and in ssh_free,
  // but ssh_disconnect merely forgets a descriptor that came through
  // SSH_OPTIONS_FD, so close() closes what ssh_disconnect forgot. Should
  // ssh_connect fail before taking the duplicate, it stays open until the
  // process ends: a leak is chosen over closing a number that may no
  // longer be ours.
  const socket_t libssh_copy = ::fcntl(socket_.fd(), F_DUPFD_CLOEXEC, 0);
  if (libssh_copy < 0) throw RemoteError("cannot hand the connection to libssh: " + std::string(std::strerror(errno)));
  set_option(SSH_OPTIONS_FD, &libssh_copy, "socket");
  start_checking_the_link();

  const int status = ssh_connect(get());
  throw_if_interrupted();
  if (status != SSH_OK) fail("cannot open an SSH session with " + host + " port " + std::to_string(port), status);
  connected_ = true;
  verify_host_key(get(), host, checked_port, known_hosts);
}

void SshSession::close() {
  if (connected_) {
    const socket_t libssh_copy = ssh_get_fd(get());  // -1 once libssh has closed it itself
    ssh_disconnect(get());
    if (libssh_copy != SSH_INVALID_SOCKET) ::close(libssh_copy);
  }
  connected_ = false;
  socket_.close();
}

void SshSession::fail(std::string_view context) const {
  throw_if_interrupted();
  if (link_dead_)
    throw RemoteError(std::string(context) + ": the server stopped answering (nothing received for " +
                      seconds_text(link_check_.bound()) + ")");
  const std::string reason = readable_server_text(ssh_get_error(get()));
  throw RemoteError(std::string(context) + ": " + (reason.empty() ? "libssh gave no reason" : reason));
}

void SshSession::fail(std::string_view context, int status) {
  if (status == SSH_AGAIN) give_up_on_the_link();
  fail(context);
}

void SshSession::note_round_trip(std::chrono::microseconds sample) {
  if (sample.count() > 0) shortest_round_trip_ = std::min(shortest_round_trip_, sample);
}

void SshSession::set_option(ssh_options_e option, const void* value, std::string_view name) {
  if (ssh_options_set(get(), option, value) != SSH_OK) fail("cannot set the SSH option " + std::string(name));
}

void SshSession::start_checking_the_link() {
  ssh_set_counters(get(), &socket_received_, &received_);
  packets_seen_ = received_.in_packets;
  last_heard_ = Clock::now();
  unanswered_ = 0;
}

bool SshSession::heard_from_server() {
  if (received_.in_packets == packets_seen_) return false;
  packets_seen_ = received_.in_packets;
  last_heard_ = Clock::now();
  unanswered_ = 0;
  return true;
}

SshSession::Clock::time_point SshSession::next_keepalive() const {
  return (unanswered_ == 0 ? last_heard_ : last_keepalive_) + link_check_.interval;
}

int SshSession::authenticate(const std::function<int()>& step) {
  struct BlockingAgain {
    ssh_session session;
    ~BlockingAgain() { ssh_set_blocking(session, 1); }
  } blocking_again{get()};
  ssh_set_blocking(get(), 0);
  const Clock::time_point give_up_at = Clock::now() + link_check_.bound();
  for (;;) {
    const int status = step();
    throw_if_interrupted();
    if (status != SSH_AUTH_AGAIN) return status;
    if (connection_broken()) return SSH_AUTH_ERROR;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up_at - Clock::now()).count();
    if (left <= 0) return SSH_AUTH_AGAIN;
    const bool output_waits = (ssh_get_poll_flags(get()) & SSH_WRITE_PENDING) != 0;
    wait_for_descriptor(socket_.fd(), static_cast<short>(POLLIN | (output_waits ? POLLOUT : 0)),
                        static_cast<int>(left));
  }
}

// Once libssh has seen the connection end it closes its descriptor, and a
// wait of its own would sleep on nothing: no wait starts then.
bool SshSession::connection_broken() const {
  return link_dead_ || (ssh_get_status(get()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

bool SshSession::await_packets(std::chrono::milliseconds longest) {
  throw_if_interrupted();
  SessionEvent event(get());
  const Clock::time_point until = Clock::now() + longest;
  heard_from_server();
  for (;;) {
    if (connection_broken()) return false;
    const Clock::time_point now = Clock::now();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(until, next_keepalive()) - now);
    const int status = event.poll(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
    throw_if_interrupted();
    // libssh retries EINTR itself: an error is never a signal, the connection is gone.
    if (status == SSH_ERROR) return false;
    if (heard_from_server() || status == SSH_OK) return true;
    if (Clock::now() >= next_keepalive() && !send_keepalive_or_give_up()) return false;
    if (Clock::now() >= until) return true;
  }
}

// libssh's keepalive is a global request with want-reply, which both
// OpenSSH and Dropbear answer (with a failure: they know no such request).
// libssh keeps one such request pending at a time: sent non-blocking, its
// answer is filed while we wait, and the next call collects it before
// sending again. Two calls thus send one keepalive unless one is still
// unanswered, and never block. Any packet counts as an answer.
bool SshSession::send_keepalive_or_give_up() {
  if (unanswered_ == link_check_.unanswered_limit) {
    give_up_on_the_link();
    return false;
  }
  ssh_set_blocking(get(), 0);
  ssh_send_keepalive(get());
  ssh_send_keepalive(get());
  ssh_set_blocking(get(), 1);
  last_keepalive_ = Clock::now();
  ++unanswered_;
  return true;
}

// Shutting the socket down makes every later read or write of libssh fail
// at once, so the steps after this one see a lost connection without
// waiting again.
void SshSession::give_up_on_the_link() {
  link_dead_ = true;
  if (socket_.fd() >= 0) ::shutdown(socket_.fd(), SHUT_RDWR);
}

}  // namespace remote_backup
