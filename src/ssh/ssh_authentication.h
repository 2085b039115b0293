#pragma once

#include <string>

#include "ssh/ssh_key.h"
#include "ssh/ssh_session.h"

namespace remote_backup {

// The three ways a run logs in. Each returns with the session authenticated
// or throws a description of the refusal. None ever reads a terminal, and the
// password never appears in a description.

void authenticate_with_key(SshSession& session, const std::string& user, const SshKey& key);

// Uses the "password" method, or "keyboard-interactive" (what PAM servers
// offer) answering the password prompts with it.
void authenticate_with_password(SshSession& session, const std::string& user, const std::string& password);

// The ssh-agent when SSH_AUTH_SOCK names one, then each standard identity
// file in ~/.ssh that can be used without a passphrase.
void authenticate_with_default_keys(SshSession& session, const std::string& user);

}  // namespace remote_backup
