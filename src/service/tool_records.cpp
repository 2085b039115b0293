/*
 * Recognises the tool's log lines and works out from them which archive a run produced.
 * read_tool_record splits a line into level and message; CopiedArchiveWatch feeds each line
 * through it and remembers the path of the copy record, until a doubtful sequence makes it give up
 * for good. archive_name_in_folder then reduces such a path to a bare archive name.
 */
#include "service/tool_records.h"

#include "service/archive_names.h"

namespace remote_backup {

namespace {

constexpr std::string_view k_copy_record = "Archive copiée avec succès vers ";
constexpr std::string_view k_separator = " - ";
// "2027-01-03 01:00:02,417"; the places that hold digits are the others.
constexpr std::string_view k_time_stamp_layout = "0000-00-00 00:00:00,000";

bool is_time_stamp(std::string_view text) {
  if (text.size() != k_time_stamp_layout.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char expected = k_time_stamp_layout[index];
    const bool digit = text[index] >= '0' && text[index] <= '9';
    // A '0' in the layout stands for any digit; other characters must match exactly.
    if (expected == '0' ? !digit : text[index] != expected) return false;
  }
  return true;
}

bool is_level_name(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace

// The record's views point into `line`, so they last no longer than its text. A line too short for
// a time stamp fails the first check, which keeps the next substr within range.
std::optional<ToolRecord> read_tool_record(std::string_view line) {
  if (!is_time_stamp(line.substr(0, k_time_stamp_layout.size()))) return std::nullopt;
  std::string_view rest = line.substr(k_time_stamp_layout.size());
  if (!rest.starts_with(k_separator)) return std::nullopt;
  rest.remove_prefix(k_separator.size());
  // The first separator ends the level; later ones, as in "INFO - a - b", stay in the message "a -
  // b".
  const std::size_t level_end = rest.find(k_separator);
  if (level_end == std::string_view::npos || !is_level_name(rest.substr(0, level_end))) return std::nullopt;
  return ToolRecord{rest.substr(0, level_end), rest.substr(level_end + k_separator.size())};
}

void CopiedArchiveWatch::read_line(std::string_view line) {
  const std::optional<ToolRecord> record = read_tool_record(line);
  // Whatever follows the copy record on a line of its own belongs to it.
  if (last_was_copy_record_ && !record) ambiguous_ = true;
  // Any other record clears the flag, so continuation lines below it cast no doubt on the path.
  last_was_copy_record_ = record && record->level == "INFO" && record->message.starts_with(k_copy_record);
  if (!last_was_copy_record_) return;
  if (path_) ambiguous_ = true;
  path_ = std::string(record->message.substr(k_copy_record.size()));
}

std::optional<std::string> CopiedArchiveWatch::copied_path() const {
  if (ambiguous_) return std::nullopt;
  return path_;
}

std::optional<std::string> archive_name_in_folder(std::string_view path, std::string_view local_folder) {
  if (local_folder.empty() || !path.starts_with(local_folder)) return std::nullopt;
  std::string_view name = path.substr(local_folder.size());
  // Asking for the "/" keeps a sibling out: with folder "/srv/nas", the path "/srv/nas2/x" leaves
  // "2/x" and is refused.
  if (!local_folder.ends_with('/')) {
    if (!name.starts_with('/')) return std::nullopt;
    name.remove_prefix(1);
  }
  if (!is_archive_name(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace remote_backup
