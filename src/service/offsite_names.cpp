#include "service/offsite_names.h"

#include <algorithm>

namespace remote_backup {
namespace {

constexpr std::string_view k_encrypted_suffix = ".age";
constexpr std::string_view k_partial_prefix = ".";
constexpr std::string_view k_partial_suffix = ".age.partial";

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> archive_between(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  if (!is_tool_archive_name(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

bool is_tool_archive_name(std::string_view name) {
  // backup_20261215_020000.tar.gz
  return name.size() == 29 && name.starts_with("backup_") && all_digits(name.substr(7, 8)) && name[15] == '_' &&
         all_digits(name.substr(16, 6)) && name.substr(22) == ".tar.gz";
}

std::string offsite_object_name(std::string_view archive_name) {
  return std::string(archive_name) + std::string(k_encrypted_suffix);
}

std::string offsite_partial_name(std::string_view archive_name) {
  return std::string(k_partial_prefix) + std::string(archive_name) + std::string(k_partial_suffix);
}

std::optional<std::string> archive_of_offsite_object(std::string_view object_name) {
  return archive_between(object_name, "", k_encrypted_suffix);
}

std::optional<std::string> archive_of_offsite_partial(std::string_view object_name) {
  return archive_between(object_name, k_partial_prefix, k_partial_suffix);
}

}  // namespace remote_backup
