// libFuzzer target for the known_hosts reader: the input is a file's text,
// and also a key blob in the SSH wire form. Besides not crashing, every
// entry it returns must be one that a line of the input holds, matching a
// name against its host field must end, and a key read from a line or a
// blob must read again, as the same key, from its canonical form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "known_hosts/base64.h"
#include "known_hosts/host_pattern.h"
#include "known_hosts/key_type_names.h"
#include "known_hosts/known_hosts_file.h"
#include "known_hosts/public_key_blob.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool has_blank(std::string_view field) {
  return field.find_first_of(" \t") != std::string_view::npos;
}

// A key read once reads again from its canonical form as the same key,
// and a certificate as the key it certifies.
void require_canonical(const remote_backup::PublicKey& key) {
  const auto again = remote_backup::read_public_key_blob(key.canonical_blob);
  require(again.has_value() && again->same_public_key(key));
  require(remote_backup::is_certificate_type(key.type) || *again == key);
  require(!remote_backup::is_certificate_type(again->type));
}

void check_key_blob(std::string_view blob) {
  if (const auto key = remote_backup::read_public_key_blob(blob)) require_canonical(*key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  std::size_t previous = 0;
  for (const auto& entry : remote_backup::parse_known_hosts(text)) {
    require(entry.number > previous && entry.number <= lines + 1);
    previous = entry.number;
    require(!entry.hosts.empty() && !entry.key_type.empty() && !entry.key_base64.empty());
    require(!has_blank(entry.hosts) && !has_blank(entry.key_type) && !has_blank(entry.key_base64));
    require(entry.hosts.front() != '@' && text.find(entry.hosts) != std::string_view::npos);
    remote_backup::host_field_names(entry.hosts, "[127.0.0.1]:2222");
    remote_backup::host_field_names(entry.hosts, entry.hosts);
    if (const auto key = remote_backup::read_known_hosts_key(entry.key_type, entry.key_base64)) {
      require(key->type == remote_backup::key_type_of_field(entry.key_type));
      require_canonical(*key);
    }
  }
  check_key_blob(text);
  if (const auto bytes = remote_backup::decode_base64(text)) check_key_blob(*bytes);
  return 0;
}
