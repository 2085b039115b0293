// The small servers of routers and NAS boxes: a Dropbear server, and an
// account whose shell and tools are BusyBox's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lab/backup_fixture.h"
#include "lab/dropbear_test_server.h"
#include "lab/test_identities.h"

namespace {

using lab::archive_name_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Runs the tool against servers and accounts other than the usual root on OpenSSH, and holds each
// to the same outcome. A test starts its server, trusts its host key in home_, then calls run_as()
// and, for a good run, expect_full_backup().
class OtherServerTest : public lab::BackupFixture {
 protected:
  void SetUp() override {
    // Skipping in SetUp() also keeps the test body from running, so no test gets as far as asking
    // for an account.
    if (!lab::running_as_root()) GTEST_SKIP() << "the test accounts need root";
    ::chmod(sides_.path().c_str(), 0755);  // the accounts read the remote folder from here
  }

  // The credentials are passed as whole options, such as {"--password", "..."}, so one helper
  // serves both password and key logins.
  lab::ProcessResult run_as(const std::string& user, std::vector<std::string> credentials, int port,
                            const std::string& remote_folder) const {
    std::vector<std::string> args{"--hostname", "127.0.0.1",       "--port",      std::to_string(port), "--username",
                                  user,         "--remote-folder", remote_folder, "--local-folder",     local_folder_};
    args.insert(args.end(), credentials.begin(), credentials.end());
    return lab::run_process(lab::tool_command(args), home_.process_options());
  }

  void expect_full_backup(const lab::ProcessResult& result, const char* connection_record) const {
    const std::string name = archive_name_of(result);
    const std::string local_path = local_folder_ + "/" + name;
    EXPECT_THAT(lab::log_records(result.err),
                ElementsAre(MatchesRegex(lab::k_archive_name_record), connection_record, lab::created_record(name),
                            lab::copied_record(local_path), lab::removed_record(name), lab::k_closing_record));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(listing_of(local_path), k_expected_listing);
    // The server runs on this machine, so its /tmp can be looked at directly: the staged archive
    // must be gone after the run.
    EXPECT_FALSE(lab::file_exists("/tmp/" + name));
  }
};

// Compared as a whole record, so it must match the tool's French message byte for byte.
constexpr const char* k_via_password = "INFO - Connexion SSH établie avec 127.0.0.1 via mot de passe.";

TEST_F(OtherServerTest, DropbearServerBacksUpAndReportsFailures) {
  const lab::TestDropbearServer dropbear;
  // Has to come before the first run, since home_ starts with an empty known_hosts. Dropbear's key
  // is passed as text because trust() takes only a TestSshServer otherwise.
  home_.trust(dropbear.host_public_key(), dropbear.port());
  const lab::TestAccount& account = lab::TestAccount::get();
  const std::vector<std::string> login{"--password", account.password};

  expect_full_backup(run_as(account.name, login, dropbear.port(), remote_folder_), k_via_password);

  // The folder does not exist, so tar fails on the server while login still works.
  const lab::ProcessResult failed = run_as(account.name, login, dropbear.port(), sides_ / "missing");
  const std::vector<std::string> records = lab::log_records(failed.err);
  // As many records as a good run has: a failed creation does not cut the run short. The assertion
  // also guards the index below.
  ASSERT_EQ(records.size(), 6u) << failed.err;
  EXPECT_THAT(records[2], StartsWith("ERROR - Erreur lors de la création de l'archive : tar: "));
  EXPECT_EQ(failed.exit_code, 1);
}

TEST_F(OtherServerTest, BusyBoxAccountBacksUpAndReportsFailures) {
  const lab::TestAccount& account = lab::TestAccount::busybox();
  lab::SshServerOptions busybox_path;
  // The Match block limits the PATH to this account, so that names like tar and rm resolve to the
  // BusyBox applets for it alone.
  busybox_path.extra_config = "Match User " + account.name + "\n  SetEnv PATH=" + lab::k_busybox_tools + "\n";
  const lab::TestSshServer server(busybox_path);
  // The server must know the public half of the key that `login` passes as a private key file.
  server.authorize(lab::public_key_of(lab::TestKeys::get().rsa_openssh));
  home_.trust(server);
  const std::vector<std::string> login{"--private-key", lab::TestKeys::get().rsa_openssh};

  expect_full_backup(run_as(account.name, login, server.port(), remote_folder_), lab::k_connected_by_key);

  // BusyBox's own tar answers: its wording is not GNU tar's.
  const lab::ProcessResult failed = run_as(account.name, login, server.port(), sides_ / "missing");
  const std::vector<std::string> records = lab::log_records(failed.err);
  ASSERT_EQ(records.size(), 6u) << failed.err;
  EXPECT_THAT(records[2], HasSubstr("can't change directory"));
  EXPECT_EQ(failed.exit_code, 1);
}

}  // namespace
