/*
 * Checks a server's host key against a known-hosts file with its own reading of the entries
 * instead of libssh's lookup. read_known_hosts turns the file into recorded keys, or keeps the
 * reason it could not be read; judge_host_key weighs those keys against the server's and returns a
 * verdict without throwing. verify_host_key joins the two to a live session and turns any verdict
 * but trusted into a RemoteError through refuse. The file is only ever opened for reading.
 */
#include "known_hosts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_pattern.h"
#include "remote_error.h"
#include "server_text.h"
#include "ssh_key.h"

namespace remote_backup {
namespace {

// The whole file, or the system's reason for not reading it.
struct FileText {
  std::string text;
  int error = 0;
};

FileText read_whole_file(const std::string& path) {
  FileText file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.error = errno;
    return file;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      file.text.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      // A read interrupted by a signal is retried. Any other failure keeps the text read so far
      // but sets the error, and read_known_hosts then ignores that text: a partial file could lack
      // the very line that revokes a key.
      if (count < 0) file.error = errno;
      break;
    }
  }
  ::close(fd);
  return file;
}

// The server's key in the form the recorded keys are compared in.
PublicKey public_key_of(ssh_key key) {
  char* base64 = nullptr;
  std::optional<PublicKey> public_key;
  if (ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK) {
    if (const auto blob = decode_base64(base64)) public_key = read_public_key_blob(*blob);
    ssh_string_free_char(base64);
  }
  // Reached when the export, the base64 decoding or the blob parsing yields nothing. The exported
  // text is already freed by then, and throwing keeps an unreadable key from being judged at all.
  if (!public_key) throw RemoteError("cannot read the host key the server offered");
  return std::move(*public_key);
}

// As for ssh, a revoked certificate revokes the key it certifies.
const RecordedHostKey* revoking_entry(const std::vector<RecordedHostKey>& keys, const PublicKey& key,
                                      std::string_view name) {
  const auto found = std::find_if(keys.begin(), keys.end(), [&](const RecordedHostKey& entry) {
    // Uses same_public_key where trust demands full equality, so revocation reaches further than
    // trust does.
    return entry.marker == HostKeyMarker::revoked && entry.key.same_public_key(key) &&
           host_field_names(entry.hosts, name);
  });
  return found == keys.end() ? nullptr : &*found;
}

// The verdict of the entries that name `name`, as ssh reaches it: the first
// recorded key equal to the server's trusts it, any other recorded key
// (of whatever type) makes it a changed key, and a revoking entry overrides both.
HostKeyVerdict judge_for_name(const std::vector<RecordedHostKey>& keys, const PublicKey& server_key,
                              std::string_view name) {
  HostKeyVerdict verdict;
  for (const auto& entry : keys) {
    // Marked entries are no plain host keys: an authority's key must not count as a mismatch, and
    // revoking entries are looked up after the loop.
    if (entry.marker != HostKeyMarker::none || !host_field_names(entry.hosts, name)) continue;
    verdict.line = entry.line;
    if (entry.key == server_key) {
      verdict.status = HostKeyStatus::trusted;
      break;
    }
    verdict.status = HostKeyStatus::changed;
  }
  // Looked up whatever the loop found, so a revoking line wins even when a trusting line stands
  // above it.
  if (const RecordedHostKey* revoking = revoking_entry(keys, server_key, name))
    return HostKeyVerdict{HostKeyStatus::revoked, revoking->line, false};
  return verdict;
}

bool names_certificate_authority(const std::vector<RecordedHostKey>& keys, std::string_view name) {
  for (const auto& entry : keys)
    if (entry.marker == HostKeyMarker::cert_authority && host_field_names(entry.hosts, name)) return true;
  return false;
}

std::string fingerprint_of(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return "unknown";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return "unknown";
  std::string fingerprint = text;
  ssh_string_free_char(text);
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  return std::string(type ? type : "unknown") + " key " + fingerprint;
}

[[noreturn]] void refuse(const HostKeyVerdict& verdict, const std::string& host, std::uint16_t port,
                         const KnownHosts& known_hosts, ssh_key server_key) {
  const std::string server = "host " + host + " port " + std::to_string(port);
  const std::string offered = "the server offered " + fingerprint_of(server_key);
  const std::string at_line = known_hosts.path + ":" + std::to_string(verdict.line);
  switch (verdict.status) {
    case HostKeyStatus::revoked:
      throw RemoteError("REVOKED HOST KEY: the key of " + server + " is marked @revoked at " + at_line + " (" +
                        offered + "); someone may be using a stolen key. Connection refused");
    case HostKeyStatus::changed:
      throw RemoteError("HOST KEY MISMATCH: the key of " + server + " differs from the one recorded at " + at_line +
                        " (" + offered + "); someone may be intercepting the connection. Connection refused");
    // What remains is a host without a usable entry; the two messages below differ only in whether
    // an authority was named for it.
    default:
      break;
  }
  // The port is spelled out so that the suggested command asks this server and not the one on port
  // 22.
  const std::string keyscan = "ssh-keyscan -p " + std::to_string(port) + " " + host;
  if (verdict.certificate_authority_named)
    throw RemoteError("host certificates are not supported: " + known_hosts.path +
                      " trusts only a certificate authority for " + server + " (" + offered +
                      "), and this tool checks the server's own key; fetch it with '" + keyscan +
                      "', compare its fingerprint with the one the server's owner gives, then add it to " +
                      known_hosts.path + ". Connection refused");
  throw RemoteError("unknown server: " + server + " is not recorded in " + known_hosts.path + " (" + offered +
                    "); fetch its keys with '" + keyscan +
                    "', compare their fingerprints with the ones the server's owner gives, then add them to " +
                    known_hosts.path + ". Connection refused");
}

}  // namespace

std::vector<RecordedHostKey> import_host_keys(std::string_view known_hosts_text) {
  std::vector<RecordedHostKey> keys;
  for (const KnownHostsLine& line : parse_known_hosts(known_hosts_text)) {
    // libssh's own import would ignore bytes after the key and the blob's
    // type name; ssh skips such a line.
    std::optional<PublicKey> key = read_known_hosts_key(line.key_type, line.key_base64);
    // A line whose key cannot be read is skipped without failing the import. The others keep their
    // line number from the file, which the refusals quote.
    if (key) keys.push_back(RecordedHostKey{line.number, line.marker, line.hosts, std::move(*key)});
  }
  return keys;
}

KnownHosts read_known_hosts(const std::string& path) {
  KnownHosts known_hosts;
  known_hosts.path = path;
  const FileText file = read_whole_file(path);
  // A missing file records no host, as for ssh.
  if (file.error != 0 && file.error != ENOENT) known_hosts.unreadable_reason = std::strerror(file.error);
  // Nothing is thrown for an unreadable file; the reason waits in the result until verify_host_key
  // can report it together with the server's fingerprint.
  if (file.error == 0) known_hosts.keys = import_host_keys(file.text);
  return known_hosts;
}

bool revoked_for(const std::vector<RecordedHostKey>& keys, const PublicKey& key, std::string_view name) {
  return revoking_entry(keys, key, name) != nullptr;
}

HostKeyVerdict judge_host_key(const std::vector<RecordedHostKey>& keys, const PublicKey& server_key,
                              std::string_view host, std::uint16_t port) {
  const std::string name = host_lookup_name(host, port);
  HostKeyVerdict verdict = judge_for_name(keys, server_key, name);
  // An entry for this exact host and port settles the matter, even as a mismatch: a matching key
  // under the bare host name cannot overrule it.
  if (verdict.status != HostKeyStatus::unknown) return verdict;
  const std::string name_without_port = host_lookup_name(host, 22);
  if (port != 22) {
    const HostKeyVerdict without_port = judge_for_name(keys, server_key, name_without_port);
    // For port 2222, a key recorded under the bare host name may still trust or revoke the
    // server's. A differing key there proves nothing, as it may belong to another server on port
    // 22, so the verdict stays unknown instead of changed.
    if (without_port.status == HostKeyStatus::trusted || without_port.status == HostKeyStatus::revoked)
      return without_port;
  }
  // Only an unknown verdict gets this far, and the flag merely selects the message in refuse; it
  // never makes a host trusted.
  verdict.certificate_authority_named =
      names_certificate_authority(keys, name) || names_certificate_authority(keys, name_without_port);
  return verdict;
}

void verify_host_key(ssh_session session, const std::string& host, std::uint16_t port, const KnownHosts& known_hosts) {
  ssh_key raw_key = nullptr;
  if (ssh_get_server_publickey(session, &raw_key) != SSH_OK)
    throw RemoteError("cannot get the host key of host " + host + " port " + std::to_string(port) + ": " +
                      readable_server_text(ssh_get_error(session)));
  const SshKey server_key(raw_key);
  // Must come before judging: the key list is empty in this case, and the host would be reported
  // as not recorded. The key is fetched earlier so that this message can show its fingerprint.
  if (!known_hosts.unreadable_reason.empty())
    throw RemoteError("cannot read the known-hosts file " + known_hosts.path + ": " + known_hosts.unreadable_reason +
                      "; the key of host " + host + " port " + std::to_string(port) + " (the server offered " +
                      fingerprint_of(server_key.get()) + ") cannot be checked. Connection refused");
  const HostKeyVerdict verdict = judge_host_key(known_hosts.keys, public_key_of(server_key.get()), host, port);
  if (verdict.status != HostKeyStatus::trusted) refuse(verdict, host, port, known_hosts, server_key.get());
}

}  // namespace remote_backup
