/*
 * Keeps the beginning and the end of a byte stream in limited memory and counts what falls out
 * between them, so the text can say how much is missing.
 */
#include "bounded_text.h"

#include <algorithm>

namespace remote_backup {

BoundedText::BoundedText(std::size_t bound) : head_bound_(bound - bound / 2), tail_bound_(bound / 2) {}

void BoundedText::append(std::string_view bytes) {
  received_ += bytes.size();
  const std::size_t to_head = std::min(bytes.size(), head_bound_ - head_.size());
  head_.append(bytes.substr(0, to_head));
  bytes.remove_prefix(to_head);
  if (bytes.size() >= tail_bound_) {
    tail_.assign(bytes.substr(bytes.size() - tail_bound_));
    return;
  }
  tail_.append(bytes);
  // Trimming only at twice the bound spares moving the tail on each small append; text() takes
  // just its last tail_bound_ bytes.
  if (tail_.size() >= 2 * tail_bound_) tail_.erase(0, tail_.size() - tail_bound_);
}

std::string BoundedText::text() const {
  const std::size_t kept_tail = std::min(tail_.size(), tail_bound_);
  // With a bound of 5, "abcdefgh" leaves head "abc" and tail "gh", so 8 - 3 - 2 = 3 bytes are
  // reported.
  const std::uint64_t left_out = received_ - head_.size() - kept_tail;
  std::string text = head_;
  if (left_out > 0) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "[... " + std::to_string(left_out) + " bytes left out ...]\n";
  }
  text.append(tail_, tail_.size() - kept_tail, kept_tail);
  return text;
}

}  // namespace remote_backup
