#pragma once

#include <string>

namespace remote_backup {

// "backup_YYYYMMDD_HHMMSS.tar.gz" from the local clock.
std::string generate_archive_name();

// One backup run, from the command line to the closed connection. Every
// outcome is reported in the log.
void main(int argc, char* argv[]);

}  // namespace remote_backup
