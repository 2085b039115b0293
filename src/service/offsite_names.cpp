/*
 * Maps an archive's name to its two far-side names and back. The forward functions add the affixes
 * without looking at the archive name; the way back goes through archive_between, which gives
 * nothing unless the rest is an archive name.
 */
#include "service/offsite_names.h"

#include "service/archive_names.h"

namespace remote_backup {
namespace {

constexpr std::string_view k_encrypted_suffix = ".age";
constexpr std::string_view k_partial_prefix = ".";
constexpr std::string_view k_partial_suffix = ".age.partial";

std::optional<std::string> archive_between(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  if (!is_archive_name(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::string offsite_object_name(std::string_view archive_name) {
  return std::string(archive_name) + std::string(k_encrypted_suffix);
}

std::string offsite_partial_name(std::string_view archive_name) {
  return std::string(k_partial_prefix) + std::string(archive_name) + std::string(k_partial_suffix);
}

// An unfinished upload is not taken for a finished one: its name ends in ".partial", not in
// ".age".
std::optional<std::string> archive_of_offsite_object(std::string_view object_name) {
  return archive_between(object_name, "", k_encrypted_suffix);
}

std::optional<std::string> archive_of_offsite_partial(std::string_view object_name) {
  return archive_between(object_name, k_partial_prefix, k_partial_suffix);
}

}  // namespace remote_backup
