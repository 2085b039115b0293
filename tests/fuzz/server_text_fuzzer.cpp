// libFuzzer target for server text: whatever the bytes, the sanitizer's
// result holds no raw control character, is valid UTF-8 (shown unchanged
// by a second pass), and text that needed nothing is left as it was; the
// bound keeps text within it unchanged, and longer text as a start and an
// end of it around one marker line, however the bytes arrive in chunks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text/bounded_text.h"
#include "base/text/server_text.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Whether `kept` reads as a start of `bytes`, the marker at `marker`, and
// an end of `bytes`, with the count of bytes left out between them.
bool is_marker_at(std::string_view bytes, std::string_view kept, std::size_t marker, std::size_t bound) {
  constexpr std::string_view k_opening = "[... ";
  constexpr std::string_view k_closing = " bytes left out ...]\n";
  if (!kept.substr(marker).starts_with(k_opening)) return false;
  const std::size_t closing = kept.find(k_closing, marker);
  if (closing == std::string_view::npos) return false;
  const std::string_view count = kept.substr(marker + k_opening.size(), closing - marker - k_opening.size());
  if (count.empty() || count.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const std::uint64_t left_out = std::stoull(std::string(count));
  const std::string_view head = kept.substr(0, marker);
  const std::string_view tail = kept.substr(closing + k_closing.size());
  if (!bytes.ends_with(tail) || tail.size() > bound / 2) return false;
  // The marker starts a line: a line feed may have been added before it.
  const auto is_the_start = [&](std::string_view start) {
    return bytes.starts_with(start) && start.size() <= bound - bound / 2 &&
           left_out == bytes.size() - start.size() - tail.size();
  };
  return is_the_start(head) || (head.ends_with('\n') && is_the_start(head.substr(0, head.size() - 1)));
}

void check_bound(std::string_view bytes) {
  constexpr std::size_t k_bound = 64;
  remote_backup::BoundedText bounded(k_bound);
  // The first byte sets the chunk size, as packets would.
  const std::size_t chunk = bytes.empty() ? 1 : static_cast<unsigned char>(bytes.front()) % 40 + 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) bounded.append(bytes.substr(at, chunk));
  const std::string kept = bounded.text();
  if (bytes.size() <= k_bound) {
    require(kept == bytes);
    return;
  }
  // The server may send marker-like text itself: some "[... " near the
  // start must be ours, the rest of the text then agreeing with it.
  bool found = false;
  for (std::size_t marker = 0; !found && marker <= k_bound / 2 + 1 && marker < kept.size(); ++marker)
    found = is_marker_at(bytes, kept, marker, k_bound);
  require(found);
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
  check_bound(bytes);
  return 0;
}
