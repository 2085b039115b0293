// Faults injected into whole runs: hostile or broken server replies,
// connections cut at chosen moments, local disks that refuse, streams that
// are gone, and interruptions. In every case the run ends, says what
// happened, and leaves no partial or temporary file locally.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "lab/backup_fixture.h"
#include "lab/tcp_relay.h"
#include "lab/test_identities.h"

namespace {

using lab::archive_name_of;
using lab::names_in;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The records' fixed French prefix; tests append the specific cause to it.
constexpr const char* k_copy_error = "ERROR - Erreur lors de la copie de l'archive : ";

// A forced-command script that answers `scp -f` with `reply`.
std::string scp_replying(const std::string& reply) {
  return lab::forced_command_script({{lab::k_scp_command, reply}});
}

// A script that, for the command matching `pattern`, sends `before_hanging`,
// touches `marker` and then hangs.
std::string hanging_at(const std::string& pattern, const std::string& before_hanging, const std::string& marker) {
  // The marker is touched after the output is sent, so a test that sees it knows the command has
  // reached its hanging point. `before_hanging` is pasted straight in front of `touch`, so it must
  // be empty or end with a semicolon. The sleep outlasts the ten seconds the tests wait for the
  // marker.
  return lab::forced_command_script({{pattern, before_hanging + " touch '" + marker + "'; sleep 20"}});
}

// Polls every 20 ms for about ten seconds. It returns false on a timeout instead of failing, so
// the caller has to assert the result.
bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (lab::file_exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Runs the tool against a scripted server, with the fixture's usual folders and home, and cleans
// up what a cut connection keeps the tool from removing.
class FaultTest : public lab::BackupFixture {
 protected:
  lab::ProcessResult run_against(const lab::TestSshServer& server) const {
    return lab::run_process(backup_command(remote_folder_, local_folder_, server.port()), home_.process_options());
  }
  // Removes a staging archive a broken run had to leave on the server.
  static void remove_staging_file(const lab::ProcessResult& result) {
    // The lab server shares this machine's /tmp, so the file can be deleted directly. A missing
    // file is no error for std::filesystem::remove, which matters when the scripted tar never made
    // one.
    std::filesystem::remove("/tmp/" + archive_name_of(result));
  }
};

// --- hostile or broken scp replies ---

struct ScpReplyCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* reply;  // shell commands; $name is the requested file's name
  // A part of the message expected after the copy error prefix.
  const char* says;
};

class HostileScpReply : public FaultTest, public ::testing::WithParamInterface<ScpReplyCase> {};

// Creation succeeds and only the scp reply is bad, so the run must report the copy error, still
// remove the remote archive and then close. ElementsAre fixes the number and order of the records,
// so an extra error record fails the test too.
TEST_P(HostileScpReply, IsACopyErrorThatLeavesNothingLocally) {
  const auto server = scripted_server(scp_replying(GetParam().reply));
  const lab::ProcessResult result = run_against(*server);
  const std::string name = archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key, lab::created_record(name),
                          AllOf(StartsWith(k_copy_error), HasSubstr(GetParam().says)), lab::removed_record(name),
                          lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 1);
  // Counts all names in the folder, so a leftover temporary file fails as much as a partial
  // archive.
  EXPECT_THAT(names_in(local_folder_), SizeIs(0));
}

// In the scp protocol a C record gives mode, size and name, and a status byte follows the data: 0
// for success, 1 for a warning, 2 for a fatal error. With size 3 and data abcdef, the d stands
// where the status byte belongs; with size 100, the stream ends after the five bytes of "short".
// The twenty nines exceed the largest unsigned 64-bit number, 18446744073709551615, so parsing
// must catch the overflow. The last case sends a perfect file, yet its exit status alone makes the
// copy fail.
INSTANTIATE_TEST_SUITE_P(
    Replies, HostileScpReply,
    ::testing::Values(
        ScpReplyCase{"size_larger_than_data", R"(printf 'C0644 100 %s\nshort' "$name")",
                     "ended in the middle of the file"},
        ScpReplyCase{"size_smaller_than_data", R"(printf 'C0644 3 %s\nabcdef' "$name")", "ended in an error message"},
        ScpReplyCase{"non_numeric_size", R"(printf 'C0644 12a %s\n' "$name")", "bad size"},
        ScpReplyCase{"size_beyond_any_file", R"(printf 'C0644 99999999999999999999 %s\n' "$name")",
                     "size out of range"},
        ScpReplyCase{"directory_record", R"(printf 'D0755 0 %s\n' "$name")", "sent a directory"},
        ScpReplyCase{"two_files", R"(printf 'C0644 3 %s\nabc\0C0644 3 %s\nxyz\0' "$name" "$name")",
                     "more than the one file"},
        ScpReplyCase{"name_climbing_out", R"(printf 'C0644 3 ../%s\nabc\0' "$name")", "unexpected file name"},
        ScpReplyCase{"name_with_a_path", R"(printf 'C0644 3 /root/%s\nabc\0' "$name")", "unexpected file name"},
        ScpReplyCase{"another_name", R"(printf 'C0644 3 .bashrc\nabc\0')", "unexpected file name"},
        ScpReplyCase{"warning_record", R"(printf '\001scp: a warning\n')", "scp: a warning"},
        ScpReplyCase{"error_after_the_data", R"(printf 'C0644 3 %s\nabc\002scp: read error\n' "$name")",
                     "scp: read error"},
        ScpReplyCase{"shell_noise", "echo 'Welcome to the server!'",
                     "unexpected reply from the server's scp: Welcome to the server!"},
        ScpReplyCase{"closes_at_once", "exit 0", "ended before announcing the file (exit status 0)"},
        ScpReplyCase{"failure_status_after_the_file", R"(printf 'C0644 3 %s\nabc\0' "$name"; exit 1)",
                     "ended with exit status 1"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A T record carries modification and access times ahead of the C record. The tool must read past
// it and store exactly the three bytes that follow.
TEST_F(FaultTest, TimeRecordBeforeTheFileIsSkipped) {
  const auto server =
      scripted_server(scp_replying(R"(printf 'T1700000000 0 1700000000 0\nC0600 3 %s\nabc\0' "$name")"));
  const lab::ProcessResult result = run_against(*server);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(lab::read_file(local_folder_ + "/" + archive_name_of(result)), "abc");
}

// The script writes 5 MiB to its error output before 3 MiB to its output, far more than pipes
// buffer. A client that drained one stream to its end before reading the other could block
// forever, so this passes only if both are consumed.
TEST_F(FaultTest, MegabytesOfOutputAndErrorOutputDoNotStallTheCommand) {
  const auto server = scripted_server(lab::forced_command_script(
      {{lab::k_tar_command, "head -c 5242880 /dev/zero | tr '\\0' e >&2; head -c 3145728 /dev/zero; exit 2"}}));
  const lab::ProcessResult result = run_against(*server);
  const std::vector<std::string> records = lab::log_records(result.err);
  // Six records show that the run goes on after the failed creation. Only the start of the log is
  // printed on a failure, as one record is over 5 MB long.
  ASSERT_THAT(records, SizeIs(6)) << result.err.substr(0, 500);
  // The whole error output must arrive in a single record, neither shortened nor split.
  EXPECT_EQ(records[2], "ERROR - Erreur lors de la création de l'archive : " + std::string(5242880, 'e'));
  EXPECT_EQ(result.exit_code, 1);
}

// --- the connection cut at chosen moments ---

struct CutCase {
  const char* name;
  const char* pattern;         // the command during which the connection breaks
  // Runs right before the marker is touched, so it must be empty or end with a semicolon.
  const char* before_hanging;  // what that command sends first
  // The records after the connection record; NAME and LOCAL stand for the
  // archive name and the local folder, and a final '*' matches any rest.
  std::vector<const char*> after_connection;
  // True when the cut comes after the copy has finished, so the local archive must survive.
  bool archive_lands = false;
};

class ConnectionCut : public FaultTest, public ::testing::WithParamInterface<CutCase> {};

// The scripted command hangs at the chosen stage, its marker shows that the stage is reached, and
// the relay then drops the connection. The records after the connection record are compared with
// the case's templates.
TEST_P(ConnectionCut, StageReportsItAndTheNextCommandFailsIntoTheGeneralError) {
  const std::string marker = sides_ / "hanging";
  const auto server = scripted_server(hanging_at(GetParam().pattern, GetParam().before_hanging, marker));
  lab::TcpRelay relay(server->port());
  // The tool connects to the relay's port, and known_hosts entries depend on the port, so the
  // server's key must be trusted under that one.
  home_.trust(*server, relay.port());
  lab::ChildProcess tool(backup_command(remote_folder_, local_folder_, relay.port()), home_.process_options());
  // Cutting before the marker exists could break the connection in an earlier stage and yield
  // other records.
  ASSERT_TRUE(wait_for_file(marker));
  relay.cut();
  const lab::ProcessResult result = tool.wait(std::chrono::seconds(30));
  // Done before the assertions, since a failing ASSERT returns at once and would leave the archive
  // in /tmp.
  remove_staging_file(result);

  const std::string name = archive_name_of(result);
  std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_GE(records.size(), 2u) << result.err;
  // Drops the archive name and connection records, which the templates leave out. The size check
  // above keeps this erase within the vector.
  records.erase(records.begin(), records.begin() + 2);
  std::vector<::testing::Matcher<std::string>> expected;
  for (std::string line : GetParam().after_connection) {
    // Replaces the first occurrence of each placeholder: "vers LOCAL/NAME" becomes the local
    // folder, a slash and the archive name.
    for (const auto& [placeholder, value] : {std::pair{"NAME", name}, std::pair{"LOCAL", local_folder_}})
      if (const auto at = line.find(placeholder); at != std::string::npos)
        line.replace(at, std::string_view(placeholder).size(), value);
    // The star itself is cut off and the rest becomes a prefix match, for messages whose ending
    // comes from the SSH library.
    if (line.back() == '*') {
      expected.push_back(StartsWith(line.substr(0, line.size() - 1)));
    } else {
      expected.push_back(line);
    }
  }
  EXPECT_THAT(records, ::testing::ElementsAreArray(expected)) << result.err;
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(names_in(local_folder_), SizeIs(GetParam().archive_lands ? 1 : 0));
}

// With tar cut, nothing came back on its error output, so the text after the colon is empty, and
// the next command is the one that fails into the general error. During the download, 400000 of
// the 1000000 announced bytes are sent, so the loss falls inside the file. When the removal is cut
// no command follows it, so there is no general error and the archive stays.
INSTANTIATE_TEST_SUITE_P(
    Moments, ConnectionCut,
    ::testing::Values(
        CutCase{
            "while_tar_runs",
            lab::k_tar_command,
            "",
            {"ERROR - Erreur lors de la création de l'archive : ",
             "ERROR - Une erreur s'est produite : cannot copy: the SSH connection is closed", lab::k_closing_record}},
        CutCase{"in_the_middle_of_the_download",
                lab::k_scp_command,
                R"(printf 'C0644 1000000 %s\n' "$name"; head -c 400000 /dev/zero;)",
                {"INFO - Archive /tmp/NAME créée avec succès sur la machine distante.",
                 "ERROR - Erreur lors de la copie de l'archive : the connection was lost during the download",
                 "ERROR - Une erreur s'est produite : cannot open a channel: Socket error*", lab::k_closing_record}},
        CutCase{"while_the_removal_runs",
                lab::k_rm_command,
                "",
                {"INFO - Archive /tmp/NAME créée avec succès sur la machine distante.",
                 "INFO - Archive copiée avec succès vers LOCAL/NAME",
                 "ERROR - Erreur lors de la suppression de l'archive : ", lab::k_closing_record},
                true}),
    [](const auto& instance) { return std::string(instance.param.name); });

class KillingTheServer : public lab::BackupFixture {};

// The script climbs its own ancestors, reading the parent's process number from field 4 of
// /proc/PID/stat, and kills the nearest one named sshd. The loop ends before process 1, and the
// trailing sleep keeps the script from finishing by itself first.
TEST_F(KillingTheServer, DuringTheDownloadIsACopyErrorThenTheGeneralError) {
  // The script kills the sshd process that serves the connection, half-way.
  const auto server =
      scripted_server(scp_replying("printf 'C0644 1000000 %s\\n' \"$name\"; head -c 400000 /dev/zero\n"
                                   "    p=$$; while [ \"$p\" -gt 1 ]; do\n"
                                   "      [ \"$(cat /proc/$p/comm)\" = sshd ] && kill -KILL \"$p\" && break\n"
                                   "      p=$(cut -d' ' -f4 /proc/$p/stat)\n"
                                   "    done; sleep 5"));
  const lab::ProcessResult result =
      lab::run_process(backup_command(remote_folder_, local_folder_, server->port()), home_.process_options());
  // With the connection gone the tool can't remove the archive over SSH, so the test does.
  std::filesystem::remove("/tmp/" + archive_name_of(result));
  const std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_THAT(records, SizeIs(6)) << result.err;
  EXPECT_EQ(records[3], "ERROR - Erreur lors de la copie de l'archive : the connection was lost during the download");
  // Only the prefix is checked, as the wording that follows depends on how the broken connection
  // is noticed.
  EXPECT_THAT(records[4], StartsWith("ERROR - Une erreur s'est produite : "));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(names_in(local_folder_), SizeIs(0));
}

// --- the local side ---

class LocalFault : public lab::BackupFixture {
 protected:
  // A small file system of its own for the local folder (needs root, as in CI).
  void mount_tmpfs(const std::string& options) {
    if (!lab::running_as_root()) GTEST_SKIP() << "mounting needs root";
    ASSERT_EQ(::mount("tmpfs", local_folder_.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
    mounted_ = true;
  }
  // Runs before the base fixture's destructor, so the folder is a plain directory again when that
  // one runs. MNT_DETACH detaches the mount even if something still uses it.
  ~LocalFault() override {
    if (mounted_) ::umount2(local_folder_.c_str(), MNT_DETACH);
  }

  // Checks that a local failure costs only the copy: the remote archive is created, then removed
  // as in a good run, and the exit code is 1. `message` is matched as the start of the cause, so a
  // caller may leave out a part that varies.
  void expect_copy_error(const lab::ProcessResult& result, const std::string& message) const {
    const std::string name = archive_name_of(result);
    EXPECT_THAT(
        lab::log_records(result.err),
        ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key, lab::created_record(name),
                    StartsWith("ERROR - Erreur lors de la copie de l'archive : " + message), lab::removed_record(name),
                    lab::k_closing_record));
    EXPECT_EQ(result.exit_code, 1);
    // The lab server's /tmp is this machine's, so the remote removal can be verified directly.
    EXPECT_FALSE(lab::file_exists("/tmp/" + name));
  }

  // Set only once the mount has succeeded, so that the destructor never unmounts a folder that was
  // not mounted.
  bool mounted_ = false;
};

// The expected message has a slash after the file's path, because the tool treats the path as a
// folder. The content check proves that the existing file was not replaced or emptied.
TEST_F(LocalFault, LocalFolderThatIsAFile) {
  const std::string file = sides_ / "a-file";
  lab::write_file(file, "not a folder");
  expect_copy_error(run(remote_folder_, file), "cannot create a file in the folder '" + file + "/': Not a directory");
  EXPECT_EQ(lab::read_file(file), "not a folder");
}

TEST_F(LocalFault, ReadOnlyLocalFolder) {
  mount_tmpfs("size=1m,mode=0755");
  // A remount ignores the source and the type, hence the null pointers. A read-only mount stops
  // root as well, whereas permission bits would not.
  ASSERT_EQ(::mount(nullptr, local_folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  expect_copy_error(run(), "cannot create a file in the folder '" + local_folder_ + "/': Read-only file system");
}

TEST_F(LocalFault, DiskFillingDuringTheDownloadLeavesNothing) {
  mount_tmpfs("size=64k,mode=0755");
  // Random data hardly compresses, so the archive stays near 1 MiB and can't fit in the 64 KiB
  // file system. The path is passed as $0, outside the script text, and so needs no quoting of its
  // own.
  lab::run_checked({"sh", "-c", "head -c 1048576 /dev/urandom > \"$0\"", remote_folder_ + "/incompressible"});
  const lab::ProcessResult result = run();
  expect_copy_error(result, "cannot write ");
  // Record 3 is the copy error; the system's reason comes after a file name that varies.
  EXPECT_THAT(lab::log_records(result.err)[3], ::testing::HasSubstr("No space left on device"));
  EXPECT_THAT(names_in(local_folder_), SizeIs(0));
}

class LostErrorStream : public lab::BackupFixture,
                        public ::testing::WithParamInterface<lab::ProcessOptions::ErrorOutput> {};

// Logging must not decide the outcome of a backup. Writing to a pipe without a reader raises
// SIGPIPE, which kills a process by default, so `killed_by` is checked next to the exit code.
TEST_P(LostErrorStream, BackupStillCompletes) {
  lab::ProcessOptions options = home_.process_options();
  options.error_output = GetParam();
  const lab::ProcessResult result = run(remote_folder_, local_folder_, options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.killed_by, 0);
  // The log is lost in these cases, so the archive's name is taken from the folder instead.
  const std::vector<std::string> names = names_in(local_folder_);
  ASSERT_THAT(names, SizeIs(1));
  EXPECT_EQ(listing_of(local_folder_ + "/" + names.front()), k_expected_listing);
}

INSTANTIATE_TEST_SUITE_P(Streams, LostErrorStream,
                         ::testing::Values(lab::ProcessOptions::ErrorOutput::closed,
                                           lab::ProcessOptions::ErrorOutput::reader_gone),
                         [](const auto& instance) {
                           return instance.param == lab::ProcessOptions::ErrorOutput::closed ? "closed" : "reader_gone";
                         });

// --- interruptions ---

struct InterruptionCase {
  const char* name;
  const char* pattern;
  const char* before_hanging;
  // Both the signal sent and the one the process must be seen to die of.
  int signal_number;
  bool created;  // whether the creation record comes before the interruption
};

class InterruptionDuringAStage : public lab::BackupFixture, public ::testing::WithParamInterface<InterruptionCase> {};

// The signal is sent while the remote command hangs, so the tool must wake from its wait, log the
// closing record and then end by that same signal. A normal exit with an error code would fail, as
// the parent must be able to see the interruption.
TEST_P(InterruptionDuringAStage, ClosesThenDiesOfTheSignalLeavingNothingLocally) {
  const std::string marker = sides_ / "hanging";
  const auto server = scripted_server(hanging_at(GetParam().pattern, GetParam().before_hanging, marker));
  lab::ChildProcess tool(backup_command(remote_folder_, local_folder_, server->port()), home_.process_options());
  for (int i = 0; i < 500 && !lab::file_exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(lab::file_exists(marker));
  tool.send_signal(GetParam().signal_number);
  const lab::ProcessResult result = tool.wait(std::chrono::seconds(20));
  // An interrupted run doesn't get as far as removing its remote archive, so any that exists is
  // deleted here.
  std::filesystem::remove("/tmp/" + archive_name_of(result));

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.killed_by, GetParam().signal_number);
  std::vector<::testing::Matcher<std::string>> expected{MatchesRegex(lab::k_archive_name_record),
                                                        lab::k_connected_by_key};
  // The list goes straight from here to the closing record: an interruption must not be logged as
  // a copy or creation error.
  if (GetParam().created) expected.push_back(lab::created_record(archive_name_of(result)));
  expected.push_back(lab::k_closing_record);
  EXPECT_THAT(lab::log_records(result.err), ::testing::ElementsAreArray(expected));
  EXPECT_THAT(names_in(local_folder_), SizeIs(0));
}

// While tar runs its creation record can't have been written yet, so `created` is false. During
// the download it has been, and the 400000 bytes already sent make sure that a partly received
// file is what must disappear.
INSTANTIATE_TEST_SUITE_P(
    Moments, InterruptionDuringAStage,
    ::testing::Values(InterruptionCase{"sigint_while_tar_runs", lab::k_tar_command, "", SIGINT, false},
                      InterruptionCase{"sigterm_while_tar_runs", lab::k_tar_command, "", SIGTERM, false},
                      InterruptionCase{"sigint_during_the_download", lab::k_scp_command,
                                       R"(printf 'C0644 1000000 %s\n' "$name"; head -c 400000 /dev/zero;)", SIGINT,
                                       true},
                      InterruptionCase{"sigterm_during_the_download", lab::k_scp_command,
                                       R"(printf 'C0644 1000000 %s\n' "$name"; head -c 400000 /dev/zero;)", SIGTERM,
                                       true}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
