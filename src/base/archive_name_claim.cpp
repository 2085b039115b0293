#include "base/archive_name_claim.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace remote_backup {
namespace {

// An abstract socket's name holds 107 bytes.
constexpr std::size_t k_longest_claim = 107;

std::string digest_of(const std::string& text) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a, 64 bits
  for (const unsigned char byte : text) hash = (hash ^ byte) * 1099511628211u;
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string digits(16, '0');
  for (int at = 15; at >= 0; --at, hash >>= 4) digits[static_cast<std::size_t>(at)] = k_hex[hash & 0xF];
  return digits;
}

}  // namespace

std::string archive_name_claim(const std::string& archive_name, const std::string& kind, const std::string& place) {
  const std::string prefix = "remote-backup/" + archive_name + "/" + kind;
  if (prefix.size() + 1 + place.size() <= k_longest_claim) return prefix + " " + place;
  return prefix + "#" + digest_of(place);
}

std::string local_folder_identity(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return "path " + path;
  std::filesystem::path normal = absolute.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();  // "dir/" is "dir"
  return "path " + normal.string();
}

std::string local_folder_claim(const std::string& archive_name, const std::string& folder) {
  return archive_name_claim(archive_name, "local", local_folder_identity(folder));
}

}  // namespace remote_backup
