#include "service/ping_report.h"

namespace remote_backup {

std::optional<std::string> ping_url_problem(std::string_view) {
  return std::nullopt;
}

std::string ping_start_url(std::string_view url) {
  return std::string(url) + "/start";
}

std::string ping_end_url(std::string_view url, int exit_status) {
  return std::string(url) + "/" + std::to_string(exit_status);
}

std::string redacted_url(std::string_view) {
  return "…";
}

void RecentRecords::add_line(std::string_view line) {
  lines_.emplace_back(line);
}

std::string RecentRecords::body() const {
  return {};
}

std::string_view utf8_prefix(std::string_view text, std::size_t most_bytes) {
  return text.substr(0, most_bytes);
}

}  // namespace remote_backup
