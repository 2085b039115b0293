/*
 * Accepts or refuses a connected server by asking libssh to look its key up in the known hosts the
 * session is configured with. A match returns silently and any other state throws a RemoteError,
 * so getting control back means the key matched. The file path passed in serves only the messages;
 * it does not steer the lookup.
 */
#include "remote/known_hosts.h"

#include "remote/remote_error.h"
#include "remote/ssh_key.h"
#include "remote/text_decoding.h"

namespace remote_backup {
namespace {

// Falls back to "unknown" instead of throwing, so that the refusal this text goes into still
// reaches the user with its own reason.
std::string server_key_fingerprint(ssh_session session) {
  ssh_key raw_key = nullptr;
  if (ssh_get_server_publickey(session, &raw_key) != SSH_OK) return "unknown";
  const SshKey key(raw_key);
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return "unknown";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  // The hash is released before the null check, so both outcomes free it.
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return "unknown";
  std::string fingerprint = text;
  ssh_string_free_char(text);
  const char* type = ssh_key_type_to_char(ssh_key_type(key.get()));
  return std::string(type ? type : "unknown") + " key " + fingerprint;
}

}  // namespace

void verify_host_key(ssh_session session, const std::string& host, std::uint16_t port,
                     const std::string& known_hosts_file) {
  const ssh_known_hosts_e state = ssh_session_is_known_server(session);
  if (state == SSH_KNOWN_HOSTS_OK) return;
  // Handled before the fingerprint is taken, because further libssh calls could replace the error
  // text read here.
  if (state == SSH_KNOWN_HOSTS_ERROR)
    throw RemoteError("cannot check the host key of " + host + " port " + std::to_string(port) + " against " +
                      known_hosts_file + ": " + readable_server_text(ssh_get_error(session)));

  const std::string server = "host " + host + " port " + std::to_string(port);
  const std::string offered = "the server offered " + server_key_fingerprint(session);
  switch (state) {
    case SSH_KNOWN_HOSTS_CHANGED:
      throw RemoteError("HOST KEY MISMATCH: the key of " + server + " differs from the one recorded in " +
                        known_hosts_file + " (" + offered +
                        "); someone may be intercepting the connection. Connection refused");
    case SSH_KNOWN_HOSTS_OTHER:
      throw RemoteError("HOST KEY MISMATCH: " + known_hosts_file + " records a key of another type for " + server +
                        " (" + offered +
                        "); someone may be intercepting the connection. "
                        "Connection refused");
    // Covers both a file without an entry for this host and a file that does not exist.
    default:
      throw RemoteError("unknown server: " + server + " is not recorded in " + known_hosts_file + " (" + offered +
                        "); record its key there once the fingerprint is confirmed. "
                        "Connection refused");
  }
}

}  // namespace remote_backup
