#include "service/tool_records.h"

namespace remote_backup {

std::optional<ToolRecord> read_tool_record(std::string_view) {
  return std::nullopt;
}

void CopiedArchiveWatch::read_line(std::string_view) {}

std::optional<std::string> CopiedArchiveWatch::copied_path() const {
  return std::nullopt;
}

std::optional<std::string> archive_name_in_folder(std::string_view, std::string_view) {
  return std::nullopt;
}

}  // namespace remote_backup
