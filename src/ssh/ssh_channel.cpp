#include "ssh/ssh_channel.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/cancellation.h"
#include "base/text/server_text.h"
#include "ssh/remote_error.h"

namespace remote_backup {
namespace {

constexpr std::size_t k_error_chunk = 16 * 1024;
// How often a wait wakes up for the wait tick.
constexpr std::chrono::milliseconds k_wait_tick{250};
constexpr std::size_t k_window_raises_per_buffer = 16;
// How long a refused channel is asked for again, and how often.
constexpr std::chrono::seconds k_refused_open_retry{3};
constexpr std::chrono::milliseconds k_refused_open_pause{50};
// A signal's name is a word; a server may send anything there.
constexpr std::size_t k_longest_signal_name = 32;

}  // namespace

SshChannel::SshChannel(SshSession& session, const std::function<void()>& make_room)
    : session_(session), channel_(nullptr, &ssh_channel_free) {
  callbacks_.userdata = this;
  callbacks_.channel_exit_signal_function = &SshChannel::note_exit_signal;
  ssh_callbacks_init(&callbacks_);
  open(make_room);
}

void SshChannel::open(const std::function<void()>& make_room) {
  bool room_made = !make_room;
  const auto give_up_at = std::chrono::steady_clock::now() + k_refused_open_retry;
  for (;;) {
    channel_.reset(ssh_channel_new(session_.get()));
    if (!channel_) session_.fail("cannot create a channel");
    // Opening is one request and its reply, which the server sends at once:
    // the link's round trip, before any data queues on it.
    const auto start = Clock::now();
    const int status = ssh_channel_open_session(channel_.get());
    if (status == SSH_OK) {
      add_round_trip(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
      ssh_add_channel_callbacks(channel_.get(), &callbacks_);
      return;
    }
    // The server answered with a refusal; anything else ends here.
    const bool refused = ssh_get_error_code(session_.get()) == SSH_REQUEST_DENIED && ssh_is_connected(session_.get());
    if (!refused || (room_made && std::chrono::steady_clock::now() >= give_up_at))
      session_.fail("cannot open a channel", status);
    if (!room_made) {
      room_made = true;
      make_room();
    } else {
      session_.await_packets(k_refused_open_pause);
    }
  }
}

SshChannel::~SshChannel() {
  // libssh keeps a channel the server has not closed yet, and would call
  // back into this object when its packets come.
  if (channel_) ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
  if (ssh_channel_is_open(channel_.get()) && !connection_lost_) {
    if (!eof_sent_) ssh_channel_send_eof(channel_.get());
    ssh_channel_close(channel_.get());
  }
}

void SshChannel::note_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*,
                                  void* self) {
  const std::string_view name(signal ? signal : "");
  static_cast<SshChannel*>(self)->exit_signal_ = readable_server_text(name.substr(0, k_longest_signal_name));
}

void SshChannel::exec(const std::string& command_line) {
  if (const int status = ssh_channel_request_exec(channel_.get(), command_line.c_str()); status != SSH_OK)
    session_.fail("cannot start a command on the server", status);
}

bool SshChannel::write(std::string_view data) {
  // Output that comes after a write into a quiet channel may be its reply
  // (the SCP source sends its file once the sink's answer arrives), so the
  // time until then is a round trip or more.
  if (!write_awaiting_reply_ && ssh_channel_poll(channel_.get(), 0) == 0) write_awaiting_reply_ = Clock::now();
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
    error_output_.append(std::string_view(chunk, static_cast<std::size_t>(count)));
  if (count == SSH_ERROR) connection_lost_ = true;
}

std::size_t SshChannel::read_output(char* buffer, std::size_t size) {
  while (!output_ended_ && !connection_lost_) {
    drain_error_output();
    if (connection_lost_) break;
    const int count = read_available_output(buffer, size);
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

// Takes what libssh holds of the standard output, without waiting. libssh
// grants the server more window only when a read asks for more than it holds
// and has room for (it raises the window to `count - buffered`), and on its
// own keeps just 1,280,000 bytes in flight: at 50 ms round trip that alone
// caps the link near 25 MB/s. So a read raises the window to the size
// window_ measured the link to need, once every sixteenth of it read: few
// window messages, and still fifteen sixteenths in flight. The raise asks
// for the whole window whatever the room in `buffer`: a read that finds
// data already held takes in no further packets and copies what it holds,
// which poll() counted, so it asks only when that fits.
int SshChannel::read_available_output(char* buffer, std::size_t size) {
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
  const std::uint32_t window = window_.size();
  const int available = ssh_channel_poll(channel_.get(), 0);
  int read = 0;
  if (available > 0 && static_cast<std::uint32_t>(available) <= count &&
      static_cast<std::uint32_t>(available) < window &&
      read_since_window_raised_ >= window / k_window_raises_per_buffer) {
    read = ssh_channel_read_timeout(channel_.get(), buffer, window, 0, 0);
    if (read > 0) read_since_window_raised_ = 0;
  } else {
    read = ssh_channel_read_nonblocking(channel_.get(), buffer, count, 0);
  }
  if (read > 0) note_output(static_cast<std::uint64_t>(read));
  return read;
}

// libssh takes in at most 4 KiB from the socket at a time, and a packet of
// data is up to 32 KiB: while the socket had something, it is asked again at
// once, and only once it had nothing is it waited for.
std::size_t SshChannel::output_held_within(std::chrono::milliseconds longest) {
  const auto until = Clock::now() + longest;
  pollfd socket{ssh_get_fd(session_.get()), POLLIN, 0};
  for (;;) {
    const std::uint64_t received = session_.bytes_received();
    if (const int held = ssh_channel_poll(channel_.get(), 0); held != 0)
      return static_cast<std::size_t>(std::max(held, 0));
    if (session_.bytes_received() != received) continue;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (socket.fd < 0 || wait.count() <= 0 || ::poll(&socket, 1, static_cast<int>(wait.count())) <= 0) return 0;
  }
}

void SshChannel::add_round_trip(std::chrono::microseconds sample) {
  session_.note_round_trip(sample);
  if (session_.shortest_round_trip() != std::chrono::microseconds::max())
    window_.add_round_trip(session_.shortest_round_trip());
}

void SshChannel::note_output(std::uint64_t bytes) {
  const Clock::time_point now = Clock::now();
  if (write_awaiting_reply_) {
    add_round_trip(std::chrono::duration_cast<std::chrono::microseconds>(now - *write_awaiting_reply_));
    write_awaiting_reply_.reset();
  }
  window_.add_delivery(bytes, now);
  read_since_window_raised_ += bytes;
}

void SshChannel::wait_for_data() {
  if (!ssh_channel_is_open(channel_.get())) {
    output_ended_ = true;  // closed without an end-of-file
    return;
  }
  if (!session_.await_packets(k_wait_tick)) connection_lost_ = true;
  if (wait_tick_) wait_tick_();
}

std::optional<int> SshChannel::exit_status() {
  // The status comes before the server closes the channel. Waiting here
  // rather than in libssh keeps the link checked: libssh would give up
  // after its timeout on a command that is merely slow to exit.
  while (!connection_lost_ && !ssh_channel_is_closed(channel_.get()))
    if (!session_.await_packets(k_wait_tick)) connection_lost_ = true;
  if (connection_lost_) return std::nullopt;
  const int status = ssh_channel_get_exit_status(channel_.get());
  throw_if_interrupted();
  if (status < 0) return std::nullopt;
  return status;
}

}  // namespace remote_backup
