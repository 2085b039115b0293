/*
 * Runs the backup tool once against a test server, through a relay and under one planned fault,
 * and collects the evidence for later checks. run_once prepares the folders, the relay and the
 * tool's home, starts the tool and a driver that applies the fault, and follows the tool's error
 * output to learn how far it has come. After the tool ends, the relay and the driver stop before
 * their results are read. The local folder is a mount that lasts until run_once returns, so its
 * archives are read back within the call.
 */
#include "campaign/campaign_run.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include "campaign/archive_reading.h"
#include "campaign/fault_relay.h"
#include "campaign/folder_changer.h"
#include "campaign/folder_maker.h"
#include "campaign/landing_phase.h"
#include "campaign/run_checks.h"
#include "campaign/server_leftovers.h"
#include "lab/backup_fixture.h"
#include "lab/child_process.h"
#include "lab/tmpfs_mount.h"
#include "lab/tool.h"

namespace campaign {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Removes the entries but keeps the folder itself, which may be a mount point.
void empty_folder(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

// `port` is the relay's, not the server's, so that the tool's traffic passes where faults can
// reach it. Plans that need the short link check swap only the program, the first word; the
// options stay the same.
std::vector<std::string> tool_command(const RunPlan& plan, const CampaignSetup& setup, int port) {
  std::vector<std::string> command = lab::tool_command({"--hostname", "127.0.0.1", "--port", std::to_string(port),
                                                        "--username", setup.servers->account(), "--remote-folder",
                                                        setup.remote_folder, "--local-folder", setup.local_mount});
  if (needs_short_link_check(plan)) command.front() = SHORT_LINK_CHECK_BACKUP;
  for (const std::string& word : setup.servers->login(plan.server)) command.push_back(word);
  return command;
}

// Lets successive waits share one deadline: if the first takes 30 s of a 90 s limit, the next gets
// 60 s. Past the deadline it gives 0, never a negative wait.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// The room a full disk leaves: the fault's share of the archive expected.
std::uint64_t room_for(const Fault& fault, std::uint64_t expected_archive) {
  // A share of 0.25 of 1,000,000 bytes leaves 250,000. The floor of 1 keeps a tiny share from
  // rounding down to 0, the value run_once passes when the local disk is not the fault.
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(fault.room * static_cast<double>(expected_archive)), 1);
}

// What the run left in the local folder, each committed archive read back.
void read_local_folder(const CampaignSetup& setup, RunOutcome& outcome) {
  for (const auto& entry : fs::directory_iterator(setup.local_mount)) {
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    // lstat describes a symbolic link itself, so a link is listed as not regular and never read
    // back as an archive. The mask keeps the permission bits with setuid, setgid and sticky, and
    // drops the file type.
    outcome.local_files.push_back({entry.path().filename().string(), S_ISREG(status.st_mode), status.st_mode & 07777u,
                                   static_cast<std::uint64_t>(status.st_size)});
  }
  for (const LocalFile& file : outcome.local_files)
    if (file.regular && is_archive_name(file.name))
      outcome.archives[file.name] = read_back(setup.local_mount + "/" + file.name, setup.scratch);
}

// Call this after the fault's own signal is recorded: a run stopped at the limit replaces it with
// SIGKILL, the signal that really ended it.
void take_ending(const lab::ProcessResult& result, std::chrono::milliseconds duration, RunOutcome& outcome) {
  outcome.exit_code = result.exit_code;
  outcome.killed_by = result.killed_by;
  outcome.stopped_at_limit = result.timed_out;
  outcome.error_output = result.err;
  outcome.duration = duration;
  if (result.timed_out) outcome.signal_sent = SIGKILL;  // the harness's, at the limit
}

}  // namespace

RunRecord run_once(const RunPlan& plan, const CampaignSetup& setup, const AfterTheTool& after_the_tool) {
  empty_folder(setup.remote_folder);
  make_folder(setup.remote_folder, plan.folder);
  const std::uint64_t expected = expected_archive_size(plan.folder);
  const Fault& fault = plan.fault;
  std::optional<FolderChanger> changer;
  // Built only once the folder is filled, with a seed one above the folder's: the changes are
  // repeatable but don't reuse the seed that made the files.
  if (fault.kind == FaultKind::folder_changes) changer.emplace(setup.remote_folder, setup.stash, plan.folder.seed + 1);

  const lab::TmpfsMount local(setup.local_mount,
                              fault.kind == FaultKind::local_disk_full ? room_for(fault, expected) : 0);
  const lab::ToolHome home;
  FaultRelay relay(setup.servers->port(plan.server));
  // The tool looks the host key up under the port it connects to, so the server's key is recorded
  // for the relay's port.
  home.trust(setup.servers->host_public_key(plan.server), relay.port());
  std::optional<lab::TmpRoom> server_room;
  if (fault.kind == FaultKind::server_tmp_full) server_room.emplace(room_for(fault, expected));

  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + setup.longest_run;
  lab::ChildProcess tool(tool_command(plan, setup, relay.port()), home.process_options());
  // A pidfd names this very process: a signal sent through it can't hit another one that was given
  // the same number after the tool ended.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, tool.pid(), 0));
  FaultDriver driver(fault,
                     {&relay, pidfd, setup.servers->account_uid(), setup.servers->port(plan.server), setup.local_mount,
                      expected, setup.connection_bytes[static_cast<int>(plan.server)], changer ? &*changer : nullptr});
  driver.start();
  RunRecord record;
  // at_connection keeps its default value when the record is not seen in time.
  if (tool.wait_for_error_output("Connexion SSH établie", left_until(deadline)))
    record.at_connection = {relay.forwarded(Direction::client_to_server), relay.forwarded(Direction::server_to_client)};
  // The removal's record, success or error, starts the closing.
  if (driver.waits_for_closing() && tool.wait_for_error_output("suppr", left_until(deadline))) driver.closing_began();
  const lab::ProcessResult result = tool.wait(left_until(deadline));
  // Taken before the teardown, so that stopping the relay and the driver doesn't count as the
  // tool's time.
  const Clock::time_point end = Clock::now();
  relay.release();  // first: once the driver has read what the relay did, it does nothing more
  driver.stop();
  ::close(pidfd);
  // Runs before leftovers, folders and archives are examined, so that whatever it plants is seen
  // by them all.
  if (after_the_tool) after_the_tool(setup.local_mount, lab::archive_name_of(result));

  RunOutcome& outcome = record.outcome;
  // The grace period counts from the tool's end, not from here: time spent on the teardown is part
  // of it.
  outcome.leftovers = leftovers_at(end + setup.server_grace, setup.servers->account_uid());
  server_room.reset();
  record.fault = driver.report();
  // A planned signal that was never applied, for instance because the tool ended first, is not
  // recorded as sent.
  if (fault.kind == FaultKind::client_signal && record.fault.applied) outcome.signal_sent = fault.signal_number;
  take_ending(result, std::chrono::duration_cast<std::chrono::milliseconds>(end - start), outcome);
  // Without a changer the folder's history is a single snapshot, taken after the run.
  outcome.folder = changer ? changer->history() : FolderHistory{snapshot_of(setup.remote_folder), {}};
  read_local_folder(setup, outcome);
  // Stays empty when the fault was not applied, since there is then no moment to place in the
  // tool's log.
  if (record.fault.applied) record.landed = phase_at(result.err, record.fault.at, driver.download_complete_at());
  // Comes last, once the leftovers are in the record, so that the next run doesn't find this
  // one's.
  clear_server(outcome.leftovers, setup.servers->account_uid());
  return record;
}

}  // namespace campaign
