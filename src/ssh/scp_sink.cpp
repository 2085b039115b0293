#include "ssh/scp_sink.h"

#include <algorithm>
#include <memory>

#include "base/text/server_text.h"
#include "ssh/receive_window.h"
#include "ssh/remote_error.h"
#include "ssh/scp_protocol.h"

namespace remote_backup {
namespace {

// Reading piece by piece, the file's block bounds what one read takes.
// The block is left uninitialised: its pages cost memory only once a read
// fills them, and reads take what has arrived since the last one, mostly a
// few packets.
constexpr std::size_t k_block_size = k_largest_receive_window;
constexpr std::size_t k_longest_record = 4096;
constexpr int k_command_not_found = 127;

// The sink side of one SCP exchange.
class ScpSink {
 public:
  explicit ScpSink(ScpSourceStream& channel) : channel_(channel) {}

  // A source that has already gone cannot take the answer; what it sent
  // before it went is read next and says what went wrong.
  void acknowledge() { channel_.write(std::string_view("\0", 1)); }

  // The next record's type byte and the rest of its line.
  std::pair<char, std::string> read_record() {
    const char type = read_byte("before announcing the file");
    std::string line;
    for (;;) {
      const char c = read_byte("in the middle of a record");
      if (c == '\n') return {type, line};
      if (line.size() == k_longest_record) fail_with_line(type, line + "...");
      line += c;
    }
  }

  ScpFileHeader read_file_header(std::string_view expected_name) {
    for (;;) {
      auto [type, line] = read_record();
      if (type == 'C') return read_scp_file_header(line, expected_name);
      if (type != 'T') fail_with_line(type, line);
      acknowledge();  // a time stamp record: the file itself follows
    }
  }

  void receive_data(std::uint64_t size, const ScpDataWriter& write, const ScpProgress& progress) {
    std::uint64_t received = 0;
    const std::uint64_t handed_over = channel_.read_into(
        size,
        [&](const char* data, std::size_t count) {
          write(data, count);
          received += count;
          if (progress) progress(received, size);
        },
        progress ? std::function<void()>([&] { progress(received, size); }) : std::function<void()>());
    if (handed_over < size) fail_early("in the middle of the file");
  }

  // OpenSSH's source pads a file that shrank while being read with zeros
  // and then reports the error: the byte after the data must say "ok".
  void expect_success_status() {
    const char status = read_byte("after the file");
    if (status == '\0') return;
    std::string line;
    for (char c = 0; line.size() < k_longest_record && (c = read_byte("in an error message")) != '\n';) line += c;
    fail_with_line(status, line);
  }

  void expect_end() {
    char extra = 0;
    if (channel_.read(&extra, 1) != 0) throw RemoteError("the server's scp sent more than the one file asked for");
    if (channel_.connection_lost()) throw RemoteError("the connection was lost at the end of the download");
    const std::optional<int> status = channel_.exit_status();
    if (status != 0) throw RemoteError("the server's scp ended with " + describe(status) + details());
  }

 private:
  char read_byte(std::string_view when) {
    char byte = 0;
    if (channel_.read(&byte, 1) == 0) fail_early(when);
    return byte;
  }

  [[noreturn]] void fail_early(std::string_view when) {
    if (channel_.connection_lost()) throw RemoteError("the connection was lost during the download");
    const std::optional<int> status = channel_.exit_status();
    if (status == k_command_not_found) throw RemoteError("scp is not available on the server" + details());
    throw RemoteError("the server's scp ended " + std::string(when) + " (" + describe(status) + ")" + details());
  }

  // Error and warning records carry the server's message; anything else
  // here is not the protocol (a directory, shell noise from a login script).
  [[noreturn]] void fail_with_line(char type, const std::string& line) {
    if ((type == '\x01' || type == '\x02') && line.empty())
      throw RemoteError("the server's scp reported an error without a message");
    if (type == '\x01' || type == '\x02') throw RemoteError(readable_server_text(line));
    if (type == 'D')
      throw RemoteError("the server's scp sent a directory instead of the file: D" + readable_server_text(line));
    throw RemoteError("unexpected reply from the server's scp: " + readable_server_text(std::string(1, type) + line));
  }

  std::string describe(const std::optional<int>& status) const {
    if (status) return "exit status " + std::to_string(*status);
    if (const std::optional<std::string> signal = channel_.exit_signal()) return "signal " + *signal;
    return "no exit status";
  }

  // The error output closes our own sentence: its final line feeds go.
  std::string details() const {
    std::string message = readable_server_text(channel_.error_output());
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message.empty() ? "" : ": " + message;
  }

  ScpSourceStream& channel_;
};

}  // namespace

std::uint64_t ScpSourceStream::read_into(std::uint64_t size, const std::function<void(const char*, std::size_t)>& write,
                                         const std::function<void()>& tick) {
  const auto block = std::make_unique_for_overwrite<char[]>(k_block_size);
  std::uint64_t handed_over = 0;
  set_wait_tick(tick);
  while (handed_over < size) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - handed_over, k_block_size));
    const std::size_t count = read(block.get(), wanted);
    if (count == 0) break;
    write(block.get(), count);
    handed_over += count;
  }
  set_wait_tick({});
  return handed_over;
}

void receive_scp_file(ScpSourceStream& stream, std::string_view expected_name, const ScpDataWriter& write,
                      const ScpProgress& progress, const std::function<void()>& received,
                      const ScpAnnouncement& announced) {
  ScpSink sink(stream);
  sink.acknowledge();
  const ScpFileHeader header = sink.read_file_header(expected_name);
  if (announced) announced(header.size);
  sink.acknowledge();
  sink.receive_data(header.size, write, progress);
  sink.expect_success_status();
  sink.acknowledge();
  stream.end_input();
  if (received) received();
  sink.expect_end();
}

}  // namespace remote_backup
