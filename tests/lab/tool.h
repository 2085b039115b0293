#pragma once

#include <string>
#include <vector>

#include "lab/child_process.h"
#include "lab/ssh_test_server.h"
#include "lab/temporary_directory.h"

namespace lab {

// A throwaway home directory for the tool: its .ssh holds known_hosts and
// any default keys a test puts there. The real ~/.ssh is never touched.
class ToolHome {
 public:
  ToolHome();
  const std::string& path() const { return directory_.path(); }
  std::string ssh_directory() const { return directory_ / ".ssh"; }
  std::string known_hosts() const { return ssh_directory() + "/known_hosts"; }

  // Records the server's host key in known_hosts.
  void trust(const TestSshServer& server) const { trust(server.host_public_key(), server.port()); }
  // The same key for another port that leads to it (a relay).
  void trust(const TestSshServer& server, int port) const { trust(server.host_public_key(), port); }
  void trust(const std::string& host_public_key, int port) const;

  // Environment for the tool: this HOME, no agent.
  ProcessOptions process_options() const;

 private:
  TemporaryDirectory directory_;
};

// Runs `true` through OpenSSH's own client on `host`:`port` as root with
// the lab's RSA key, checking the host key strictly against the known_hosts
// of `home` alone: the verdict the tool's check is compared with.
ProcessResult run_openssh_client(const ToolHome& home, const std::string& host, int port);

// The tool's command line: the binary under test, then `args`.
std::vector<std::string> tool_command(const std::vector<std::string>& args);

// The log records on standard error as "LEVEL - message" (continuation
// lines, indented or empty, stay part of their record's message, indent
// included). Any other line comes out as "?? line", so nothing else the
// program writes, nor a line of server text that escaped its record, goes
// unseen.
std::vector<std::string> log_records(const std::string& error_output);

// A pattern for the archive-name record.
inline constexpr const char* k_archive_name_record =
    "INFO - Nom de l'archive généré : backup_[0-9]{8}_[0-9]{6}\\.tar\\.gz";
inline constexpr const char* k_closing_record = "INFO - Connexion SSH fermée.";
inline constexpr const char* k_general_error_prefix = "ERROR - Une erreur s'est produite : ";

}  // namespace lab
