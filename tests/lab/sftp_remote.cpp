/*
 * Sets up an SFTP server with the rclone configuration and age keys to use it, and finds running
 * sftp-server processes through /proc. The constructor starts the server first, because the known
 * hosts and rclone files need its port and host key.
 */
#include "lab/sftp_remote.h"

#include <dirent.h>

#include <cstdlib>

#include "lab/child_process.h"
#include "lab/test_identities.h"

namespace lab {
namespace {

constexpr const char* k_sftp_server = "/usr/lib/openssh/sftp-server";

}  // namespace

SftpRemote::SftpRemote() : server_({.extra_config = std::string("Subsystem sftp ") + k_sftp_server + "\n"}) {
  server_.authorize(public_key_of(TestKeys::get().ed25519));
  make_directory(folder());
  write_file(directory_ / "known_hosts", "[127.0.0.1]:" + server_.port_text() + " " + server_.host_public_key() + "\n");
  write_file(rclone_config(),
             "[far]\n"
             "type = sftp\n"
             "host = 127.0.0.1\n"
             "port = " +
                 server_.port_text() +
                 "\n"
                 "user = root\n"
                 "key_file = " +
                 TestKeys::get().ed25519 +
                 "\n"
                 "known_hosts_file = " +
                 directory_ / "known_hosts" + "\n",
             0600);
  run_checked({"age-keygen", "-o", age_identity()});
  // The recipient is derived from the identity, so age-keygen has to have written that file first.
  write_file(age_recipients(), run_checked({"age-keygen", "-y", age_identity()}));
}

std::vector<int> sftp_server_processes() {
  std::vector<int> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not wholly a number, such as self.
    if (*end != '\0' || pid <= 0) continue;
    // A process can end between the listing and this read; it then counts as an empty command,
    // which matches nothing.
    const std::string command = [&] {
      try {
        return read_file("/proc/" + std::string(entry->d_name) + "/cmdline");
      } catch (...) {
        return std::string();
      }
    }();
    if (command.starts_with(k_sftp_server)) found.push_back(static_cast<int>(pid));
  }
  ::closedir(proc);
  return found;
}

}  // namespace lab
