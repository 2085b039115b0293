/*
 * Starts the three servers for one shared account and answers, by kind, what a run needs to reach
 * them: port, host key and login words. The constructor does all the work, and the other methods
 * only read what it set up.
 */
#include "campaign/campaign_servers.h"

#include <pwd.h>

#include "lab/test_identities.h"

namespace campaign {

CampaignServers::CampaignServers() {
  const lab::TestAccount who = lab::TestAccount::with_login_shell("/bin/dash", "campaign");
  account_ = who.name;
  password_ = who.password;
  account_uid_ = ::getpwnam(account_.c_str())->pw_uid;
  const std::string key = lab::public_key_of(lab::TestKeys::get().rsa_openssh);
  openssh_ = std::make_unique<lab::TestSshServer>();
  // The same key is authorized on both OpenSSH servers, which lets login() give one answer for the
  // two.
  openssh_->authorize(key);
  lab::SshServerOptions one_session;
  one_session.extra_config = "MaxSessions 1\n";
  one_session_ = std::make_unique<lab::TestSshServer>(one_session);
  one_session_->authorize(key);
  dropbear_ = std::make_unique<lab::TestDropbearServer>();
}

int CampaignServers::port(ServerKind kind) const {
  switch (kind) {
    case ServerKind::openssh:
      return openssh_->port();
    case ServerKind::one_session:
      return one_session_->port();
    default:
      return dropbear_->port();
  }
}

std::string CampaignServers::host_public_key(ServerKind kind) const {
  // Both OpenSSH kinds get openssh_'s key, so one_session_ has to present that same key.
  return kind == ServerKind::dropbear ? dropbear_->host_public_key() : openssh_->host_public_key();
}

std::vector<std::string> CampaignServers::login(ServerKind kind) const {
  if (kind == ServerKind::dropbear) return {"--password", password_};
  return {"--private-key", lab::TestKeys::get().rsa_openssh};
}

}  // namespace campaign
