#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// The bytes of one exchange with a `scp -f` started on the server: what
// the sink reads from its output and writes to its input. The SSH channel
// is one; the fuzzer drives the sink through one in memory.
class ScpSourceStream {
 public:
  virtual ~ScpSourceStream() = default;

  // Sends `data` to the source; false when it has already gone.
  virtual bool write(std::string_view data) = 0;
  // Tells the source its input has ended.
  virtual void end_input() = 0;
  // Reads at most `size` bytes, waiting until some come; 0 at the end.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // Called a few times a second while read() waits, or never when empty.
  virtual void set_wait_tick(std::function<void()> tick) = 0;
  // Hands the next `size` bytes to `write` in order, calling `tick` a few
  // times a second while waiting; returns how many it handed over (fewer
  // only at the end of the output). Reads piece by piece unless the stream
  // has a better way (the SSH channel reads ahead while `write` works).
  virtual std::uint64_t read_into(std::uint64_t size, const std::function<void(const char*, std::size_t)>& write,
                                  const std::function<void()>& tick);

  virtual bool connection_lost() const = 0;
  // The source's exit status once its output has ended; nothing without one.
  virtual std::optional<int> exit_status() = 0;
  // The signal that ended the source ("KILL") when it has no exit status
  // and the server named one.
  virtual std::optional<std::string> exit_signal() const = 0;
  // The source's error output (raw bytes from the server).
  virtual std::string error_output() const = 0;
};

// Receives the one regular file named `expected_name` that the source
// announces, handing its bytes to `write` in order. Throws a RemoteError
// describing any departure from the protocol or failure of the source.
// `progress`, when given, hears the bytes received of the total.
// `received`, when given, is called once the whole file and the source's
// "ok" have arrived, before the source has ended. `announced`, when given,
// hears the file's size from its header before the source is asked for
// its bytes: what it throws ends the exchange before any of them travel.
using ScpDataWriter = std::function<void(const char* data, std::size_t size)>;
using ScpProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;
using ScpAnnouncement = std::function<void(std::uint64_t size)>;
void receive_scp_file(ScpSourceStream& stream, std::string_view expected_name, const ScpDataWriter& write,
                      const ScpProgress& progress = {}, const std::function<void()>& received = {},
                      const ScpAnnouncement& announced = {});

}  // namespace remote_backup
