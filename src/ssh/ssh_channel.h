#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/bounded_text.h"
#include "ssh/receive_window.h"
#include "ssh/ssh_session.h"

namespace remote_backup {

// One command channel on an open session: no terminal, no environment, one
// command. Standard output and error output are read together, because both
// share the channel's window: a command that writes much to one while we
// wait on the other would otherwise stall for ever.
class SshChannel {
 public:
  // Opens a channel. A server that allows one session at a time refuses
  // it while another is open, and for a moment after one has closed (until
  // it has reaped that command): `make_room`, when given, is called once
  // then, to end a channel of ours, and the open is asked again for a few
  // seconds.
  explicit SshChannel(SshSession& session, const std::function<void()>& make_room = {});
  ~SshChannel();
  SshChannel(const SshChannel&) = delete;
  SshChannel& operator=(const SshChannel&) = delete;

  // Starts `command_line`, run by the account's shell on the server.
  void exec(const std::string& command_line);

  // Sends `data` to the command's input; false when the command has
  // already gone, which is no error here: what it sent before it went tells
  // more than the failed write, and the next read finds it.
  bool write(std::string_view data);
  // Tells the command its input has ended. A connection lost meanwhile is
  // noticed by the next read, which tells what the command did before.
  void send_eof();

  // Asks the server to send `signal_name` ("TERM") to the command. Servers
  // may ignore it (OpenSSH does for forced commands); no reply is awaited.
  void send_signal(const char* signal_name);

  // Reads at most `size` bytes of standard output, waiting until some come.
  // Returns 0 at the end of the output, or when the connection was lost
  // (then connection_lost() says so). Error output that arrives meanwhile
  // is kept in error_output(), within a bound (see BoundedText).
  //
  // The channel's receive window grows with the link (see ReceiveWindow)
  // up to k_largest_receive_window, whatever `size`: the server may send
  // that much beyond what has been read, so libssh never holds more for us
  // whatever the speed of the reader. A read takes only what libssh already
  // holds, so a large buffer is touched only as far as the reads fill it.
  std::size_t read_output(char* buffer, std::size_t size);

  // How many bytes of standard output libssh holds, after taking in what
  // has arrived, waiting at most `longest` for the socket when it holds
  // none (a short wait, without the link's checks: read_output does those).
  std::size_t output_held_within(std::chrono::milliseconds longest);

  // Calls `tick` at least every quarter second while waiting for data (to
  // redraw a progress line).
  void set_wait_tick(std::function<void()> tick) { wait_tick_ = std::move(tick); }

  std::string error_output() const { return error_output_.text(); }
  bool connection_lost() const { return connection_lost_; }

  // The command's exit status once its output has ended; nothing when the
  // channel closed without one (or the connection was lost).
  std::optional<int> exit_status();
  // The signal that ended the command, as the server named it ("KILL"),
  // once exit_status() has returned nothing; nothing when the server did
  // not say.
  const std::optional<std::string>& exit_signal() const { return exit_signal_; }

 private:
  void open(const std::function<void()>& make_room);
  static void note_exit_signal(ssh_session session, ssh_channel channel, const char* signal, int core_dumped,
                               const char* message, const char* language, void* self);
  void drain_error_output();
  int read_available_output(char* buffer, std::size_t size);
  void wait_for_data();
  void note_output(std::uint64_t bytes);
  void add_round_trip(std::chrono::microseconds sample);

  SshSession& session_;
  // libssh 0.10 keeps the exit signal to itself: it only hands it to a
  // callback.
  ssh_channel_callbacks_struct callbacks_{};
  std::unique_ptr<ssh_channel_struct, decltype(&ssh_channel_free)> channel_;
  BoundedText error_output_;
  std::optional<std::string> exit_signal_;
  std::function<void()> wait_tick_;
  bool eof_sent_ = false;
  bool output_ended_ = false;
  bool connection_lost_ = false;
  using Clock = std::chrono::steady_clock;
  ReceiveWindow window_;
  // When a write went into a quiet channel whose reply has not come yet.
  std::optional<Clock::time_point> write_awaiting_reply_;
  // Output read since the window was last raised; starts as high as a read
  // can ask for, so that the first read raises it.
  std::uint64_t read_since_window_raised_ = UINT32_MAX;
};

}  // namespace remote_backup
