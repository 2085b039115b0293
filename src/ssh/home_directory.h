#pragma once

#include <string>

namespace remote_backup {

// $HOME when set and not empty, else the account's home directory. libssh
// itself would ignore $HOME, so every path it needs is handed over absolute.
std::string home_directory();

// The user's OpenSSH directory, ~/.ssh.
std::string ssh_directory();

// The user's known-hosts file, ~/.ssh/known_hosts.
std::string known_hosts_path();

}  // namespace remote_backup
