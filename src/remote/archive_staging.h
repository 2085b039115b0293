#pragma once

#include <string>

#include "ssh_session.h"

namespace remote_backup {

// Whose file waits at the staging path. The creation stage fills it in; the
// download and removal stages touch the file only when this run made it.
// Another client's run started in the same second, a leftover or a file
// planted by another account of the server must be left alone: reading it
// would back up someone else's content, removing it would break their run.
enum class StagingOwner { this_run, not_this_run };

// Where the archive waits on the server: "/tmp/" and the archive name.
std::string remote_archive_path(const std::string& archive_name);

// The command that packs `remote_folder` into the staging archive. It first
// creates the staging file itself, exclusively and without following a
// link, under umask 077: in the server's shared /tmp nobody else can then
// read or replace it. It ends with its own status when the path was already
// taken. While tar runs it watches its input: when that ends (the run stops
// it, or the connection is gone) or it gets SIGTERM, it ends tar and removes
// the staging file.
std::string create_archive_command(const std::string& remote_folder, const std::string& archive_name);

// Packs the remote folder into the staging archive, logs the outcome and
// fills in `owner`. When interrupted, stops the command (which removes the
// staging file it made) before passing the interruption on.
void create_remote_archive(SshSession& connection, const std::string& remote_folder, const std::string& archive_name,
                           StagingOwner& owner);

// Removes the staging archive and logs the outcome.
void delete_remote_archive(SshSession& connection, const std::string& archive_name, StagingOwner owner);

// Removes this run's staging file quietly, present or not: the cleanup
// after an interruption or a lost run, never the removal stage.
std::string discard_staging_file_command(const std::string& archive_name);

// The description of a staging file this run did not make.
std::string not_this_runs_staging_file(const std::string& archive_name);

}  // namespace remote_backup
