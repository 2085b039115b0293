// Logging in to a real OpenSSH server in every mode: a key in each format,
// default keys (files and agent), passwords and keyboard-interactive, and
// keys refused before any network traffic. Each judged by the connection
// record, or the general error, and the exit status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "lab/backup_fixture.h"
#include "lab/silent_listener.h"
#include "lab/test_identities.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class AuthenticationTest : public lab::BackupFixture {
 protected:
  void install_default_key(const std::string& source, const std::string& name) const {
    lab::write_file(home_.ssh_directory() + "/" + name, lab::read_file(source), 0600);
  }
};

class KeyFormat : public AuthenticationTest, public ::testing::WithParamInterface<std::string lab::TestKeys::*> {};

TEST_P(KeyFormat, RsaKeyInEveryFormatSshKeygenWritesLogsIn) {
  lab::expect_connected(run({.login = lab::Arguments{"--private-key", lab::TestKeys::get().*GetParam()}}),
                        lab::k_connected_by_key);
}

INSTANTIATE_TEST_SUITE_P(Formats, KeyFormat,
                         ::testing::Values(&lab::TestKeys::rsa_openssh, &lab::TestKeys::rsa_pem,
                                           &lab::TestKeys::rsa_pkcs8));

TEST_F(AuthenticationTest, KeyWinsOverAPasswordGivenWithIt) {
  lab::expect_connected(
      run({.login = lab::Arguments{"--password", "not-the-password", "--private-key", lab::TestKeys::get().rsa_pem}}),
      lab::k_connected_by_key);
}

TEST_F(AuthenticationTest, RefusedKeyIsAGeneralError) {
  const std::string description = lab::expect_general_error(
      run({.login = lab::Arguments{"--private-key", lab::TestKeys::get().rsa_not_authorized}}));
  EXPECT_THAT(description, HasSubstr("refused"));
}

TEST_F(AuthenticationTest, EmptyPasswordMeansDefaultKeysWithoutWritingPublicKeyFiles) {
  install_default_key(lab::TestKeys::get().rsa_openssh, "id_rsa");
  lab::expect_connected(run({.login = lab::Arguments{"--password="}}), lab::k_connected_by_default_keys);
  EXPECT_FALSE(lab::file_exists(home_.ssh_directory() + "/id_rsa.pub"));
}

TEST_F(AuthenticationTest, DefaultKeysSkipAProtectedKeyAndNeverPromptForItsPassphrase) {
  install_default_key(lab::TestKeys::get().rsa_pem_with_passphrase, "id_rsa");
  install_default_key(lab::TestKeys::get().rsa_with_passphrase, "id_ecdsa");
  install_default_key(lab::TestKeys::get().ed25519, "id_ed25519");
  lab::RunOptions options{.login = lab::Arguments{}, .timeout = std::chrono::seconds(30)};
  options.process.with_terminal = true;
  lab::expect_connected(run(options), lab::k_connected_by_default_keys);
}

TEST_F(AuthenticationTest, DefaultKeysThroughTheAgent) {
  const lab::TemporaryDirectory agent_directory;
  const std::string socket = agent_directory / "agent.sock";
  lab::ChildProcess agent({"ssh-agent", "-D", "-a", socket});
  lab::ProcessOptions agent_client;
  agent_client.environment["SSH_AUTH_SOCK"] = socket;
  ASSERT_TRUE(lab::wait_for_file(socket)) << "ssh-agent made no socket";
  lab::run_checked({"ssh-add", "-q", lab::TestKeys::get().rsa_pkcs8}, agent_client);

  lab::RunOptions options{.login = lab::Arguments{}};
  options.process.environment["SSH_AUTH_SOCK"] = socket;
  lab::expect_connected(run(options), lab::k_connected_by_default_keys);
}

TEST_F(AuthenticationTest, NoDefaultKeyIsAGeneralError) {
  EXPECT_THAT(lab::expect_general_error(run({.login = lab::Arguments{}})), HasSubstr(home_.ssh_directory()));
}

// --- passwords (a real account: needs root, as in CI) ---

class PasswordTest : public AuthenticationTest {
 protected:
  void SetUp() override {
    if (!lab::running_as_root()) GTEST_SKIP() << "creating the test account needs root";
    account_ = &lab::TestAccount::get();
    // The account must be able to read the folders the run names.
    ::chmod(sides_.path().c_str(), 0755);
  }
  // A run as the account, on the suite's server or on `port`.
  lab::ProcessResult as_account(const lab::Arguments& login, std::optional<int> port = std::nullopt) const {
    return run({.port = port, .username = account_->name, .login = login});
  }
  const lab::TestAccount* account_ = nullptr;
};

TEST_F(PasswordTest, PasswordLogsIn) {
  lab::expect_connected(as_account({"--password", account_->password}), lab::k_connected_by_password);
}

TEST_F(PasswordTest, EmptyPrivateKeyMeansPasswordMode) {
  lab::expect_connected(as_account({"--private-key=", "--password", account_->password}), lab::k_connected_by_password);
}

TEST_F(PasswordTest, WrongPasswordIsAGeneralErrorThatNeverShowsThePassword) {
  const std::string wrong = "Wrong-" + account_->password;
  const lab::ProcessResult result = as_account({"--password", wrong});
  EXPECT_THAT(lab::expect_general_error(result), HasSubstr("refused"));
  EXPECT_THAT(result.err, Not(HasSubstr(wrong)));
}

TEST_F(PasswordTest, KeyboardInteractiveOnlyServerTakesThePassword) {
  lab::SshServerOptions pam_only;
  pam_only.keyboard_interactive_only = true;
  const lab::TestSshServer pam_server(pam_only);
  home_.trust(pam_server);
  lab::expect_connected(as_account({"--password", account_->password}, pam_server.port()),
                        lab::k_connected_by_password);
  const std::string wrong = "Wrong-" + account_->password;
  const lab::ProcessResult refused = as_account({"--password", wrong}, pam_server.port());
  EXPECT_THAT(lab::expect_general_error(refused), HasSubstr("refused"));
  EXPECT_THAT(refused.err, Not(HasSubstr(wrong)));
}

TEST_F(PasswordTest, PasswordIsHiddenFromTheProcessList) {
  lab::SilentListener silent;
  const auto tool =
      start({.port = silent.port(), .username = "u", .login = lab::Arguments{"--password", account_->password}});
  ASSERT_TRUE(silent.accept_one(std::chrono::seconds(10)));
  const std::string command_line = lab::read_file("/proc/" + std::to_string(tool->pid()) + "/cmdline");
  EXPECT_THAT(command_line, HasSubstr("--password"));
  EXPECT_THAT(command_line, Not(HasSubstr(account_->password)));
  tool->send_signal(SIGTERM);
  EXPECT_EQ(tool->wait(std::chrono::seconds(10)).killed_by, SIGTERM);
}

struct BadKeyCase {
  const char* name;
  std::string (*path)(const lab::ToolHome&);
  const char* says;
};

class BadKey : public AuthenticationTest, public ::testing::WithParamInterface<BadKeyCase> {};

// Nothing listens on the port: an error about the key shows the key was
// read before any connection was tried.
TEST_P(BadKey, FailsBeforeAnyNetworkTrafficWithoutPrompting) {
  const std::string path = GetParam().path(home_);
  lab::RunOptions options{.port = lab::free_port(),
                          .login = lab::Arguments{"--password", "ignored", "--private-key", path},
                          .timeout = std::chrono::seconds(30)};
  options.process.with_terminal = true;
  EXPECT_THAT(lab::expect_general_error(run(options)), AllOf(HasSubstr(path), HasSubstr(GetParam().says)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadKey,
    ::testing::Values(
        BadKeyCase{"missing_file", [](const lab::ToolHome& home) { return home.path() + "/no-such-key"; },
                   "No such file"},
        BadKeyCase{"ed25519_key", [](const lab::ToolHome&) { return lab::TestKeys::get().ed25519; }, "not an RSA key"},
        BadKeyCase{"ecdsa_key", [](const lab::ToolHome&) { return lab::TestKeys::get().ecdsa; }, "not an RSA key"},
        BadKeyCase{"passphrase_protected_openssh_format",
                   [](const lab::ToolHome&) { return lab::TestKeys::get().rsa_with_passphrase; },
                   "protected by a passphrase"},
        BadKeyCase{"passphrase_protected_pem_format",
                   [](const lab::ToolHome&) { return lab::TestKeys::get().rsa_pem_with_passphrase; },
                   "protected by a passphrase"},
        BadKeyCase{"public_key_file", [](const lab::ToolHome&) { return lab::TestKeys::get().rsa_openssh + ".pub"; },
                   "does not hold a private key"},
        BadKeyCase{"garbage",
                   [](const lab::ToolHome& home) {
                     lab::write_file(home.path() + "/garbage", "-----BEGIN RSA PRIVATE KEY-----\nnonsense\n");
                     return home.path() + "/garbage";
                   },
                   "does not hold a private key"},
        BadKeyCase{"a_directory", [](const lab::ToolHome& home) { return home.ssh_directory(); },
                   "does not hold a private key"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
