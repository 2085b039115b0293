#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "remote/ssh_session.h"

namespace remote_backup {

// Downloads files with the SCP protocol over an open session: our own sink
// for a `scp -f` started on the server, on the same connection.
class ScpClient {
 public:
  // The session must be open and authenticated.
  explicit ScpClient(SshSession& session);

  // Downloads the regular file `remote_path` into `local_path`, which must
  // not exist yet. Returns once the file is complete and on disk; throws a
  // RemoteError describing any failure, leaving nothing behind locally.
  // `progress`, when given, hears the bytes received of the total a few
  // times a second, and after each block.
  using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;
  void download(const std::string& remote_path, const std::string& local_path, const Progress& progress = {});

 private:
  SshSession& session_;
};

}  // namespace remote_backup
