/*
 * Sorts captured terminal output into lasting text and erased status lines by cutting it at the
 * erase sequences and checking each piece for a line feed.
 */
#include "lab/terminal_screen.h"

namespace lab {

namespace {

// The terminal turns each line feed into CR LF; the records have LF alone.
std::string with_plain_line_feeds(const std::string& output) {
  std::string text;
  text.reserve(output.size());
  // A CR is dropped only when LF follows, so the CR that begins k_erase_line survives for the
  // search.
  for (std::size_t at = 0; at < output.size(); ++at)
    if (output.compare(at, 2, "\r\n") != 0) text += output[at];
  return text;
}

}  // namespace

Screen read_screen(const std::string& terminal_output) {
  const std::string output = with_plain_line_feeds(terminal_output);
  Screen screen;
  std::size_t start = output.find(k_erase_line);
  screen.log = output.substr(0, start);
  while (start != std::string::npos) {
    const std::size_t next = output.find(k_erase_line, start + k_erase_line.size());
    const std::string segment = output.substr(start + k_erase_line.size(),
                                              next == std::string::npos ? next : next - start - k_erase_line.size());
    // With E as the erase sequence, "a\n" E "50%" E "b\n" gives the log "a\nb\n" and the status
    // "50%".
    if (segment.find('\n') == std::string::npos) {
      screen.statuses.push_back(segment);
    } else {
      screen.log += segment;
    }
    start = next;
  }
  return screen;
}

std::size_t columns_of(std::string_view text) {
  std::size_t columns = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é", bytes C3 A9, counts
  // once.
  for (const char byte : text)
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++columns;
  return columns;
}

}  // namespace lab
