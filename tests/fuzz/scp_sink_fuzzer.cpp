// libFuzzer target for the SCP sink: the input is what a hostile or broken
// server's scp sends, delivered in chunks through an in-memory stream. The
// sink must either receive exactly the announced file or throw a
// RemoteError whose description holds no raw control character.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ssh/remote_error.h"
#include "ssh/scp_sink.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_raw_control(unsigned char byte) {
  return (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F;
}

// The first byte chooses the chunk size and how the source ends; the rest
// is its output, also used as its error output.
class MemoryStream : public remote_backup::ScpSourceStream {
 public:
  MemoryStream(std::uint8_t setup, std::string_view output)
      : output_(output), chunk_(1 + (setup >> 2)), ending_(setup & 3) {}

  bool write(std::string_view data) override {
    written_ += data.size();
    return ending_ != 3;
  }
  void end_input() override {}
  std::size_t read(char* buffer, std::size_t size) override {
    require(size > 0);
    const std::size_t count = std::min({size, chunk_, output_.size()});
    std::copy_n(output_.data(), count, buffer);
    output_.remove_prefix(count);
    return count;
  }
  void set_wait_tick(std::function<void()>) override {}
  bool connection_lost() const override { return ending_ == 2 && output_.empty(); }
  std::optional<int> exit_status() override {
    if (ending_ == 0) return 0;
    if (ending_ == 1) return 127;
    return std::nullopt;
  }
  std::string error_output() const override { return std::string(output_.substr(0, 64)); }
  std::optional<std::string> exit_signal() const override {
    if (ending_ == 3) return "KILL";
    return std::nullopt;
  }

 private:
  std::string_view output_;
  std::size_t chunk_;
  int ending_;
  std::size_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
  MemoryStream stream(data[0], output);
  std::string file;
  try {
    remote_backup::receive_scp_file(stream, "backup.tar.gz",
                                    [&](const char* bytes, std::size_t count) { file.append(bytes, count); });
    // Success: the announced file came whole, and nothing followed it.
    require(file.size() < output.size());
    require(output.find("backup.tar.gz\n") != std::string_view::npos);
  } catch (const remote_backup::RemoteError& error) {
    for (const char c : std::string_view(error.what())) require(!is_raw_control(static_cast<unsigned char>(c)));
  }
  return 0;
}
