#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "campaign/run_plan.h"
#include "lab/dropbear_test_server.h"
#include "lab/ssh_test_server.h"

namespace campaign {

// The lab's servers of every kind a campaign backs up from, started once:
// OpenSSH, OpenSSH allowing one session at a time (MaxSessions 1) and
// Dropbear, all for one test account whose login shell is dash. Its
// processes are the ones that must be gone after each run.
class CampaignServers {
 public:
  CampaignServers();

  int port(ServerKind kind) const;
  std::string host_public_key(ServerKind kind) const;
  // The tool's login options: the lab's key on OpenSSH, the password on Dropbear.
  std::vector<std::string> login(ServerKind kind) const;
  const std::string& account() const { return account_; }
  uid_t account_uid() const { return account_uid_; }

 private:
  std::string account_;
  std::string password_;
  uid_t account_uid_ = 0;
  std::unique_ptr<lab::TestSshServer> openssh_;
  std::unique_ptr<lab::TestSshServer> one_session_;
  std::unique_ptr<lab::TestDropbearServer> dropbear_;
};

}  // namespace campaign
