#include "remote/ssh_channel.h"

#include "interruption.h"
#include "remote/remote_error.h"

namespace remote_backup {
namespace {

constexpr std::size_t k_error_chunk = 16 * 1024;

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

SshChannel::SshChannel(SshSession& session)
    : session_(session), channel_(ssh_channel_new(session.get()), &ssh_channel_free) {
  if (!channel_) session_.fail("cannot create a channel");
  if (ssh_channel_open_session(channel_.get()) != SSH_OK) session_.fail("cannot open a channel");
}

SshChannel::~SshChannel() {
  if (ssh_channel_is_open(channel_.get()) && !connection_lost_) {
    if (!eof_sent_) ssh_channel_send_eof(channel_.get());
    ssh_channel_close(channel_.get());
  }
}

void SshChannel::exec(const std::string& command_line) {
  if (ssh_channel_request_exec(channel_.get(), command_line.c_str()) != SSH_OK)
    session_.fail("cannot start a command on the server");
}

bool SshChannel::write(std::string_view data) {
  while (!data.empty()) {
    const int written = ssh_channel_write(channel_.get(), data.data(), static_cast<std::uint32_t>(data.size()));
    throw_if_interrupted();
    if (written < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void SshChannel::send_signal(const char* signal_name) {
  ssh_channel_request_send_signal(channel_.get(), signal_name);
}

void SshChannel::send_eof() {
  if (eof_sent_) return;
  eof_sent_ = true;
  ssh_channel_send_eof(channel_.get());
  throw_if_interrupted();
}

// Moves the error output that has arrived into error_output_.
void SshChannel::drain_error_output() {
  char chunk[k_error_chunk];
  int count = 0;
  while ((count = ssh_channel_read_nonblocking(channel_.get(), chunk, sizeof chunk, 1)) > 0)
    error_output_.append(chunk, static_cast<std::size_t>(count));
  if (count == SSH_ERROR) connection_lost_ = true;
}

std::size_t SshChannel::read_output(char* buffer, std::size_t size) {
  while (!output_ended_ && !connection_lost_) {
    drain_error_output();
    if (connection_lost_) break;
    const int count = ssh_channel_read_nonblocking(channel_.get(), buffer, static_cast<std::uint32_t>(size), 0);
    if (count > 0) return static_cast<std::size_t>(count);
    if (count == SSH_ERROR) {
      connection_lost_ = true;
    } else if (count == SSH_EOF) {
      drain_error_output();
      output_ended_ = true;
    } else {
      wait_for_data();
    }
  }
  throw_if_interrupted();
  return 0;
}

void SshChannel::wait_for_data() {
  if (!ssh_channel_is_open(channel_.get())) {
    output_ended_ = true;  // closed without an end-of-file
    return;
  }
  SessionEvent event(session_.get());
  // libssh's poll goes on after a signal (it retries EINTR itself), so the
  // wait is cut into short rounds that each look for a recorded
  // interruption, and an error is never a signal: the connection is gone.
  constexpr int k_round_ms = 250;
  const int status = event.poll(k_round_ms);
  throw_if_interrupted();
  if (status == SSH_ERROR) {
    connection_lost_ = true;
    return;
  }
  if (wait_tick_) wait_tick_();
}

std::optional<int> SshChannel::exit_status() {
  if (connection_lost_) return std::nullopt;
  const int status = ssh_channel_get_exit_status(channel_.get());
  throw_if_interrupted();
  if (status < 0) return std::nullopt;
  return status;
}

}  // namespace remote_backup
