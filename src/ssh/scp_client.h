#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ssh/scp_sink.h"
#include "ssh/ssh_session.h"

namespace remote_backup {

// Downloads files with the SCP protocol over an open session: our own sink
// for a `scp -f` started on the server, on the same connection.
class ScpClient {
 public:
  // The session must be open and authenticated. `make_room` is called if
  // the server refuses the download's channel (see SshChannel).
  // `received` is called once a download's whole file has arrived and the
  // server's scp has said it read it well, before that scp has ended.
  explicit ScpClient(SshSession& session, std::function<void()> make_room = {}, std::function<void()> received = {});

  // Downloads the regular file `remote_path`, handing its bytes to
  // `destination` in order as they arrive. Returns once the whole file has
  // arrived and the server's scp has confirmed it; throws a RemoteError
  // describing any failure (what `destination` throws passes through).
  // `progress`, when given, hears the bytes received of the total a few
  // times a second, and after each block. `announced`, when given, hears
  // the file's size before any of its bytes are asked for.
  using Destination = ScpDataWriter;
  using Progress = ScpProgress;
  using Announcement = ScpAnnouncement;
  void download(const std::string& remote_path, const Destination& destination, const Progress& progress = {},
                const Announcement& announced = {});

 private:
  SshSession& session_;
  std::function<void()> make_room_;
  std::function<void()> received_;
};

}  // namespace remote_backup
