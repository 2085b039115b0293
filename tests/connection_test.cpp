// The tool against a real OpenSSH server: login modes, host-key checks,
// connection failures and interruptions, each judged by the exact log
// records and the exit status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "lab/silent_listener.h"
#include "lab/ssh_test_server.h"
#include "lab/test_identities.h"
#include "lab/tool.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* k_via_key = "INFO - Connexion SSH établie avec 127.0.0.1 via clé SSH.";
constexpr const char* k_via_password = "INFO - Connexion SSH établie avec 127.0.0.1 via mot de passe.";
constexpr const char* k_via_default_keys = "INFO - Connexion SSH établie avec 127.0.0.1 via clé SSH par défaut.";

std::string fingerprint(const std::string& public_key) {
  const lab::TemporaryDirectory directory;
  lab::write_file(directory / "key.pub", public_key + "\n");
  const std::string listing = lab::run_checked({"ssh-keygen", "-l", "-f", directory / "key.pub"});
  const std::size_t start = listing.find("SHA256:");
  return listing.substr(start, listing.find(' ', start) - start);
}

// Asserts a run that connected and closed with nothing going wrong.
void expect_connected(const lab::ProcessResult& result, const char* connection_record) {
  const std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_GE(records.size(), 3u) << result.err;
  EXPECT_THAT(records.front(), MatchesRegex(lab::k_archive_name_record));
  EXPECT_EQ(records[1], connection_record);
  EXPECT_EQ(records.back(), lab::k_closing_record);
  EXPECT_THAT(result.err, Not(HasSubstr(" - ERROR - ")));
  EXPECT_EQ(result.exit_code, 0);
}

// Asserts the three records of a run whose connection failed, and returns the error description.
std::string expect_general_error(const lab::ProcessResult& result) {
  const std::vector<std::string> records = lab::log_records(result.err);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "");
  if (records.size() != 3) {
    ADD_FAILURE() << "expected three records:\n" << result.err;
    return "";
  }
  EXPECT_THAT(records[0], MatchesRegex(lab::k_archive_name_record));
  EXPECT_THAT(records[1], StartsWith(lab::k_general_error_prefix));
  EXPECT_EQ(records[2], lab::k_closing_record);
  return records[1].substr(std::string(lab::k_general_error_prefix).size());
}

class ConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new lab::TestSshServer();
    const lab::TestKeys& keys = lab::TestKeys::get();
    for (const auto& key : {keys.rsa_openssh, keys.rsa_pem, keys.rsa_pkcs8, keys.ed25519, keys.rsa_with_passphrase,
                            keys.rsa_pem_with_passphrase})
      server_->authorize(lab::public_key_of(key));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  ConnectionTest() {
    home_.trust(*server_);
    lab::make_directory(remote_folder(), 0755);
    lab::write_file(remote_folder() + "/file.txt", "content\n");
    lab::make_directory(local_folder(), 0755);
  }

  std::string remote_folder() const { return home_.path() + "/remote"; }
  std::string local_folder() const { return home_.path() + "/local"; }

  std::vector<std::string> command(const std::vector<std::string>& more, int port) const {
    std::vector<std::string> args{"--hostname",      "127.0.0.1",     "--port",         std::to_string(port),
                                  "--remote-folder", remote_folder(), "--local-folder", local_folder()};
    args.insert(args.end(), more.begin(), more.end());
    return lab::tool_command(args);
  }

  lab::ProcessResult run(const std::vector<std::string>& more, int port = server_->port()) const {
    return lab::run_process(command(more, port), home_.process_options(), std::chrono::seconds(60));
  }

  void install_default_key(const std::string& source, const std::string& name) const {
    lab::write_file(home_.ssh_directory() + "/" + name, lab::read_file(source), 0600);
  }

  static lab::TestSshServer* server_;
  lab::ToolHome home_;
};

lab::TestSshServer* ConnectionTest::server_ = nullptr;

// --- login modes ---

class KeyFormat : public ConnectionTest, public ::testing::WithParamInterface<std::string lab::TestKeys::*> {};

TEST_P(KeyFormat, RsaKeyInEveryFormatSshKeygenWritesLogsIn) {
  expect_connected(run({"--username", "root", "--private-key", lab::TestKeys::get().*GetParam()}), k_via_key);
}

INSTANTIATE_TEST_SUITE_P(Formats, KeyFormat,
                         ::testing::Values(&lab::TestKeys::rsa_openssh, &lab::TestKeys::rsa_pem,
                                           &lab::TestKeys::rsa_pkcs8));

TEST_F(ConnectionTest, KeyWinsOverAPasswordGivenWithIt) {
  expect_connected(
      run({"--username", "root", "--password", "not-the-password", "--private-key", lab::TestKeys::get().rsa_pem}),
      k_via_key);
}

TEST_F(ConnectionTest, RefusedKeyIsAGeneralError) {
  const std::string description =
      expect_general_error(run({"--username", "root", "--private-key", lab::TestKeys::get().rsa_not_authorized}));
  EXPECT_THAT(description, HasSubstr("refused"));
}

TEST_F(ConnectionTest, EmptyPasswordMeansDefaultKeysWithoutWritingPublicKeyFiles) {
  install_default_key(lab::TestKeys::get().rsa_openssh, "id_rsa");
  expect_connected(run({"--username", "root", "--password="}), k_via_default_keys);
  EXPECT_FALSE(lab::file_exists(home_.ssh_directory() + "/id_rsa.pub"));
}

TEST_F(ConnectionTest, DefaultKeysSkipAProtectedKeyAndNeverPromptForItsPassphrase) {
  install_default_key(lab::TestKeys::get().rsa_pem_with_passphrase, "id_rsa");
  install_default_key(lab::TestKeys::get().rsa_with_passphrase, "id_ecdsa");
  install_default_key(lab::TestKeys::get().ed25519, "id_ed25519");
  lab::ProcessOptions options = home_.process_options();
  options.with_terminal = true;
  const lab::ProcessResult result =
      lab::run_process(command({"--username", "root"}, server_->port()), options, std::chrono::seconds(30));
  expect_connected(result, k_via_default_keys);
}

TEST_F(ConnectionTest, DefaultKeysThroughTheAgent) {
  const lab::TemporaryDirectory agent_directory;
  const std::string socket = agent_directory / "agent.sock";
  lab::ChildProcess agent({"ssh-agent", "-D", "-a", socket});
  lab::ProcessOptions agent_client;
  agent_client.environment["SSH_AUTH_SOCK"] = socket;
  for (int i = 0; i < 100 && !lab::file_exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  lab::run_checked({"ssh-add", "-q", lab::TestKeys::get().rsa_pkcs8}, agent_client);

  lab::ProcessOptions options = home_.process_options();
  options.environment["SSH_AUTH_SOCK"] = socket;
  expect_connected(lab::run_process(command({"--username", "root"}, server_->port()), options), k_via_default_keys);
}

TEST_F(ConnectionTest, NoDefaultKeyIsAGeneralError) {
  EXPECT_THAT(expect_general_error(run({"--username", "root"})), HasSubstr(home_.ssh_directory()));
}

// --- passwords (a real account: needs root, as in CI) ---

class PasswordTest : public ConnectionTest {
 protected:
  void SetUp() override {
    if (!lab::running_as_root()) GTEST_SKIP() << "creating the test account needs root";
    account_ = &lab::TestAccount::get();
    // The account must be able to read the folders the run names.
    ::chmod(home_.path().c_str(), 0755);
  }
  const lab::TestAccount* account_ = nullptr;
};

TEST_F(PasswordTest, PasswordLogsIn) {
  expect_connected(run({"--username", account_->name, "--password", account_->password}), k_via_password);
}

TEST_F(PasswordTest, EmptyPrivateKeyMeansPasswordMode) {
  expect_connected(run({"--username", account_->name, "--private-key=", "--password", account_->password}),
                   k_via_password);
}

TEST_F(PasswordTest, WrongPasswordIsAGeneralErrorThatNeverShowsThePassword) {
  const std::string wrong = "Wrong-" + account_->password;
  const lab::ProcessResult result = run({"--username", account_->name, "--password", wrong});
  EXPECT_THAT(expect_general_error(result), HasSubstr("refused"));
  EXPECT_THAT(result.err, Not(HasSubstr(wrong)));
}

TEST_F(PasswordTest, KeyboardInteractiveOnlyServerTakesThePassword) {
  lab::SshServerOptions pam_only;
  pam_only.keyboard_interactive_only = true;
  const lab::TestSshServer pam_server(pam_only);
  home_.trust(pam_server);
  expect_connected(run({"--username", account_->name, "--password", account_->password}, pam_server.port()),
                   k_via_password);
  const std::string wrong = "Wrong-" + account_->password;
  const lab::ProcessResult refused = run({"--username", account_->name, "--password", wrong}, pam_server.port());
  EXPECT_THAT(expect_general_error(refused), HasSubstr("refused"));
  EXPECT_THAT(refused.err, Not(HasSubstr(wrong)));
}

TEST_F(PasswordTest, PasswordIsHiddenFromTheProcessList) {
  lab::SilentListener silent;
  lab::ChildProcess tool(command({"--username", "u", "--password", account_->password}, silent.port()),
                         home_.process_options());
  ASSERT_TRUE(silent.accept_one(std::chrono::seconds(10)));
  const std::string command_line = lab::read_file("/proc/" + std::to_string(tool.pid()) + "/cmdline");
  EXPECT_THAT(command_line, HasSubstr("--password"));
  EXPECT_THAT(command_line, Not(HasSubstr(account_->password)));
  tool.send_signal(SIGTERM);
  EXPECT_EQ(tool.wait(std::chrono::seconds(10)).killed_by, SIGTERM);
}

// --- host keys ---

TEST_F(ConnectionTest, HashedKnownHostsEntryIsAccepted) {
  lab::run_checked({"ssh-keygen", "-q", "-H", "-f", home_.known_hosts()});
  ASSERT_THAT(lab::read_file(home_.known_hosts()), StartsWith("|1|"));
  expect_connected(run({"--username", "root", "--private-key", lab::TestKeys::get().rsa_openssh}), k_via_key);
}

struct HostKeyCase {
  const char* name;
  std::string (*known_hosts)(const lab::TestSshServer&);  // nullptr: no known_hosts file at all
  const char* says;
  std::size_t line = 0;  // the known_hosts line the refusal names, if any
};

class HostKeyRefusal : public ConnectionTest, public ::testing::WithParamInterface<HostKeyCase> {};

TEST_P(HostKeyRefusal, RefusesAndTellsWhatToCheckWithoutTouchingKnownHosts) {
  const auto make = GetParam().known_hosts;
  if (make) {
    lab::write_file(home_.known_hosts(), make(*server_));
  } else {
    ::unlink(home_.known_hosts().c_str());
  }
  const lab::ProcessResult result = run({"--username", "root", "--private-key", lab::TestKeys::get().rsa_openssh});
  const std::string description = expect_general_error(result);
  EXPECT_THAT(description, AllOf(HasSubstr(GetParam().says), HasSubstr("port " + server_->port_text()),
                                 HasSubstr(home_.known_hosts()), HasSubstr(fingerprint(server_->host_public_key()))));
  if (GetParam().line != 0) {
    EXPECT_THAT(description, HasSubstr(home_.known_hosts() + ":" + std::to_string(GetParam().line)));
  }
  if (std::string(GetParam().says) == "unknown server") {
    EXPECT_THAT(description, HasSubstr("'ssh-keyscan -p " + server_->port_text() + " 127.0.0.1'"));
  }
  if (make) {
    EXPECT_EQ(lab::read_file(home_.known_hosts()), make(*server_));
  } else {
    EXPECT_FALSE(lab::file_exists(home_.known_hosts()));
  }
}

const std::string& another_key() {
  static const std::string other = lab::public_key_of(lab::TestKeys::get().ed25519);
  return other;
}

std::string another_key_for(const lab::TestSshServer& server) {
  return "# recorded by hand\n[127.0.0.1]:" + server.port_text() + " " + another_key() + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostKeyRefusal,
    ::testing::Values(
        HostKeyCase{"empty_known_hosts", [](const lab::TestSshServer&) { return std::string(); }, "unknown server"},
        HostKeyCase{"no_known_hosts_file", nullptr, "unknown server"},
        HostKeyCase{"another_key_recorded_for_port_22_only",
                    [](const lab::TestSshServer&) { return "127.0.0.1 " + another_key() + "\n"; }, "unknown server"},
        HostKeyCase{"changed_key", another_key_for, "HOST KEY MISMATCH", 2},
        HostKeyCase{"revoked_key",
                    [](const lab::TestSshServer& server) {
                      return server.known_hosts_line() + "@revoked * " + server.host_public_key() + "\n";
                    },
                    "REVOKED HOST KEY", 2}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(ConnectionTest, SshConfigFilesCannotTurnOffTheCheckOrRedirect) {
  lab::write_file(home_.ssh_directory() + "/config",
                  "Host *\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n  Port 1\n"
                  "  Hostname 127.0.0.2\n  User nobody\n");
  expect_connected(run({"--username", "root", "--private-key", lab::TestKeys::get().rsa_openssh}), k_via_key);
  lab::write_file(home_.known_hosts(), "");
  EXPECT_THAT(expect_general_error(run({"--username", "root", "--private-key", lab::TestKeys::get().rsa_openssh})),
              HasSubstr("unknown server"));
}

// --- failures before or while connecting ---

struct ConnectionFailureCase {
  const char* name;
  std::vector<std::string> args;  // replace the defaults
  const char* says;
};

class ConnectionFailure : public ConnectionTest, public ::testing::WithParamInterface<ConnectionFailureCase> {};

TEST_P(ConnectionFailure, WritesExactlyThreeRecords) {
  std::vector<std::string> args{"--username",      "root", "--private-key",  lab::TestKeys::get().rsa_openssh,
                                "--remote-folder", "r",    "--local-folder", "l"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const lab::ProcessResult result = lab::run_process(lab::tool_command(args), home_.process_options());
  EXPECT_THAT(expect_general_error(result), HasSubstr(GetParam().says));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionFailure,
    ::testing::Values(
        ConnectionFailureCase{"closed_port",
                              {"--hostname", "127.0.0.1", "--port", "1"},  // nothing listens on port 1 here
                              "Connection refused"},
        ConnectionFailureCase{"port_zero", {"--hostname", "127.0.0.1", "--port", "0"}, "outside the TCP port range"},
        ConnectionFailureCase{
            "port_above_range", {"--hostname", "127.0.0.1", "--port", "65536"}, "outside the TCP port range"},
        ConnectionFailureCase{
            "negative_port", {"--hostname", "127.0.0.1", "--port", "-22"}, "outside the TCP port range"},
        ConnectionFailureCase{"unresolvable_host", {"--hostname", "no-such-host.invalid"}, "cannot resolve"},
        ConnectionFailureCase{"empty_host", {"--hostname", ""}, "cannot resolve"}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct BadKeyCase {
  const char* name;
  std::string (*path)(const lab::ToolHome&);
  const char* says;
};

class BadKey : public ConnectionTest, public ::testing::WithParamInterface<BadKeyCase> {};

// Nothing listens on the port: an error about the key shows the key was
// read before any connection was tried.
TEST_P(BadKey, FailsBeforeAnyNetworkTrafficWithoutPrompting) {
  const std::string path = GetParam().path(home_);
  lab::ProcessOptions options = home_.process_options();
  options.with_terminal = true;
  const lab::ProcessResult result = lab::run_process(
      command({"--username", "root", "--password", "ignored", "--private-key", path}, lab::free_port()), options,
      std::chrono::seconds(30));
  EXPECT_THAT(expect_general_error(result), AllOf(HasSubstr(path), HasSubstr(GetParam().says)));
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

// --- interruptions ---

class Interruption : public ConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(Interruption, WhileWaitingForASilentServerClosesThenDiesOfTheSignal) {
  lab::SilentListener silent;
  lab::ChildProcess tool(
      command({"--username", "root", "--private-key", lab::TestKeys::get().rsa_openssh}, silent.port()),
      home_.process_options());
  ASSERT_TRUE(silent.accept_one(std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the tool now waits for the banner
  tool.send_signal(GetParam());
  const lab::ProcessResult result = tool.wait(std::chrono::seconds(10));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.killed_by, GetParam());
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_closing_record));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruption, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& instance) { return instance.param == SIGINT ? "sigint" : "sigterm"; });

}  // namespace
