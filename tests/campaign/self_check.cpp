/*
 * Tests the campaign's own checks: each case makes one real backup, spoils its result in a known
 * way, and expects `check_run` to report the matching kind of violation. A table pairs each kind
 * with its damage, done either on disk or among the processes while `run_once` is at work, or
 * afterwards in the outcome it returned. The first case spoils nothing and must give no violation,
 * which shows that the checks do not fire on a good run.
 */
#include "campaign/self_check.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "campaign/run_checks.h"
#include "campaign/server_leftovers.h"
#include "lab/child_process.h"
#include "lab/temporary_directory.h"

namespace campaign {
namespace fs = std::filesystem;

namespace {

struct SelfCheckCase {
  const char* name;
  const char* fires;  // the violation kind expected; nothing: none at all
  // Given the local folder and the archive's name. It goes through `run_once` because it changes
  // files and processes, which the outcome is gathered from; `rewrite` edits the finished outcome.
  AfterTheTool plant;
  // Changes to what the run wrote, for the checks of the log.
  std::function<void(RunOutcome&)> rewrite;
  std::chrono::milliseconds longest_run{90'000};
  // The link stalled from its first byte: the tool cannot end within 4 s.
  bool stalled = false;
};

// A sleeping process of the test account, as a guard or a tar left behind
// would be; returned once it runs as the account. That very process: the
// run's own server processes may still be ending, and until setpriv has
// run `sleep` its /proc entry is root's.
std::unique_ptr<lab::ChildProcess> account_process(const CampaignServers& servers) {
  const std::string uid = std::to_string(servers.account_uid());
  // setpriv replaces itself with `sleep`, so the pid stays the same throughout. The 60 s outlast
  // the 5 s the server is given to clean up.
  auto process = std::make_unique<lab::ChildProcess>(
      std::vector<std::string>{"setpriv", "--reuid", uid, "--regid", uid, "--clear-groups", "sleep", "60"});
  const auto runs_as_the_account = [&] {
    const std::vector<ProcessInfo> running = running_processes_of(servers.account_uid());
    return std::any_of(running.begin(), running.end(),
                       [&](const ProcessInfo& info) { return info.pid == process->pid(); });
  };
  // Waits 30 s at most (3000 times 10 ms), then returns the process even if it never ran as the
  // account.
  for (int tries = 0; tries < 3000 && !runs_as_the_account(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return process;
}

std::string archive_of(const std::string& local_folder, const std::string& name) {
  return local_folder + "/" + name;
}

// The plants keep references to both arguments, so these must outlive the returned table.
// `planted_process` holds the sleeping process after its plant has returned.
std::vector<SelfCheckCase> cases(const CampaignSetup& setup, std::unique_ptr<lab::ChildProcess>& planted_process) {
  const auto appended = [](const std::string& lines) {
    // `lines` is captured by value: the parameter is gone when the rewrite runs.
    return [lines](RunOutcome& outcome) { outcome.error_output += lines; };
  };
  return {
      {"nothing planted", nullptr, {}, {}},
      {"a staging file left on the server", "server-staging-leftover",
       [](const std::string&, const std::string& name) { lab::write_file("/tmp/" + name, "planted", 0600); }},
      {"a process of the account left on the server", "server-process-leftover",
       [&](const std::string&, const std::string&) { planted_process = account_process(*setup.servers); }},
      {"a damaged archive", "archive-damaged",
       [](const std::string& folder, const std::string& name) {
         fs::resize_file(archive_of(folder, name), fs::file_size(archive_of(folder, name)) / 2);
       }},
      {"an archive of another folder", "archive-content",
       [&](const std::string& folder, const std::string& name) {
         fs::remove(archive_of(folder, name));
         lab::run_checked({"tar", "-czf", archive_of(folder, name), "-C", setup.remote_folder, "--exclude=empty", "."});
         // Back to the mode a committed archive must have, so that the contents alone are wrong.
         fs::permissions(archive_of(folder, name), fs::perms(0600));
       }},
      {"an archive others may read", "archive-mode",
       [](const std::string& folder, const std::string& name) {
         fs::permissions(archive_of(folder, name), fs::perms(0644));
       }},
      {"a second archive", "archive-count",
       [](const std::string& folder, const std::string& name) {
         // The new name has the form of a committed archive's, so the copy counts as a second one.
         fs::copy_file(archive_of(folder, name), folder + "/backup_20000101_000000.tar.gz");
       }},
      {"a partial file", "partial-file",
       [](const std::string& folder, const std::string& name) {
         lab::write_file(folder + "/." + name + ".part-AbCdEf", "half", 0600);
       }},
      {"an ERROR record without a reason",
       "no-reason",
       {},
       [](RunOutcome& outcome) {
         // An ERROR record is required of failed runs only, so the exit code changes too.
         outcome.exit_code = 1;
         outcome.error_output += "2026-12-15 02:00:05,671 - ERROR - Erreur lors de la création de l'archive : \n";
       }},
      {"a line that is no record", "stray-line", {}, appended("tar: a line of its own\n")},
      {"exit 1 without an ERROR record", "exit-status", {}, [](RunOutcome& outcome) { outcome.exit_code = 1; }},
      {"a run longer than the limit (lowered to 1 s, the link stalled)", "hang", {}, {}, std::chrono::seconds(1), true},
  };
}

}  // namespace

bool run_self_check(const CampaignSetup& setup) {
  std::unique_ptr<lab::ChildProcess> planted_process;
  bool all_fired = true;
  for (const SelfCheckCase& check : cases(setup, planted_process)) {
    // A copy for each case, so the 1 s limit of the last one touches no other.
    CampaignSetup limited = setup;
    limited.longest_run = check.longest_run;
    RunPlan plan;
    if (check.stalled) plan.fault = {FaultKind::stall, {Phase::connection, 0, Direction::client_to_server}};
    plan.folder = {256 * 1024, 40, 8, 7};
    RunRecord record = run_once(plan, limited, check.plant);
    // Let go only now that the leftovers are recorded in the outcome, and before the next case
    // starts.
    planted_process.reset();
    if (check.rewrite) check.rewrite(record.outcome);
    const std::vector<Violation> found = check_run(record.outcome, limited.longest_run);
    // A planted case passes when its kind is among those found, whatever else fired with it.
    const bool fired = check.fires
                           ? std::any_of(found.begin(), found.end(),
                                         [&](const Violation& violation) { return violation.kind == check.fires; })
                           : found.empty();
    all_fired = all_fired && fired;
    std::cout << "self-check: " << check.name << ": "
              << (check.fires ? std::string(check.fires) + (fired ? " fired" : " DID NOT FIRE")
                              : std::string(fired ? "no violation" : "VIOLATIONS"))
              << "\n";
    for (const Violation& violation : found) std::cout << "  " << violation.kind << ": " << violation.detail << "\n";
  }
  std::cout << (all_fired ? "self-check passed" : "self-check FAILED") << "\n";
  return all_fired;
}

}  // namespace campaign
