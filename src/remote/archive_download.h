#pragma once

#include <string>

#include "remote/staging_file.h"
#include "ssh/scp_client.h"

namespace remote_backup {

// `local_folder` joined with `archive_name`: a slash between them unless the
// folder is empty or already ends with one. Nothing is expanded or removed.
std::string local_archive_path(const std::string& local_folder, const std::string& archive_name);

// Downloads the staging archive into the local folder and logs the outcome.
// Every error of the download is logged here and goes no further. A staging
// file this run did not make is not read.
void copy_archive_to_local(ScpClient& copy_client, const StagingFile& staging, const std::string& local_folder);

}  // namespace remote_backup
