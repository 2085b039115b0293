#pragma once

#include <string>

#include "lab/ssh_test_server.h"
#include "lab/temporary_directory.h"

namespace lab {

// An off-site place for the encrypted copies: a second throwaway OpenSSH
// server on loopback serving SFTP (OpenSSH's sftp-server, a process per
// session that a test may kill to cut an upload), the folder it writes,
// an rclone.conf that names it "far" (the lab's ed25519 key, its host key
// checked), and an age identity with its recipients file.
class SftpRemote {
 public:
  SftpRemote();

  // REMOTE:PATH of the folder, as OFFSITE takes it.
  std::string remote_path() const { return "far:" + folder(); }
  std::string folder() const { return directory_ / "far"; }
  // For $RCLONE_CONFIG.
  std::string rclone_config() const { return directory_ / "rclone.conf"; }
  std::string age_identity() const { return directory_ / "identity.agekey"; }
  std::string age_recipients() const { return directory_ / "recipients.txt"; }
  int port() const { return server_.port(); }

 private:
  TemporaryDirectory directory_;
  TestSshServer server_;
};

// The process ids of the sftp-server processes running now.
std::vector<int> sftp_server_processes();

}  // namespace lab
