// libFuzzer target for the server-text sanitizer: whatever the bytes, the
// result holds no raw control character, is valid UTF-8 (shown unchanged
// by a second pass), and text that needed nothing is left as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text_decoding.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string shown = remote_backup::readable_server_text(bytes);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    require(byte >= 0x20 || byte == '\n' || byte == '\t');
    require(byte != 0x7F);
    if (byte == 0xC2 && i + 1 < shown.size()) require(static_cast<unsigned char>(shown[i + 1]) > 0x9F);
  }
  require(remote_backup::readable_server_text(shown) == shown);
  if (shown.find("\\x") == std::string::npos && shown.find("\xEF\xBF\xBD") == std::string::npos)
    require(shown == bytes);
  return 0;
}
