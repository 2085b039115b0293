#pragma once

#include <string>

#include "ssh_session.h"

namespace remote_backup {

// Where the archive waits on the server: "/tmp/" and the archive name.
std::string remote_archive_path(const std::string& archive_name);

// The command that packs `remote_folder` into the staging archive. It runs
// under umask 077: the archive sits in the server's shared /tmp, where other
// accounts must not read it.
std::string create_archive_command(const std::string& remote_folder, const std::string& archive_name);

// Packs the remote folder into the staging archive and logs the outcome.
void create_remote_archive(SshSession& connection, const std::string& remote_folder, const std::string& archive_name);

// Removes the staging archive and logs the outcome.
void delete_remote_archive(SshSession& connection, const std::string& archive_name);

}  // namespace remote_backup
