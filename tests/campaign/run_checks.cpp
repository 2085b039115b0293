/*
 * Judges one finished run from its recorded outcome alone, without touching a process or a file.
 * check_run passes one list through four checks, for the ending, the log, the local folder and the
 * server, and each appends what it finds. No check stops the next, so one run can yield several
 * violations. A run that was sent SIGKILL is excused from giving reasons and from removing its
 * partial files.
 */
#include "campaign/run_checks.h"

#include <csignal>
#include <cstdio>
#include <regex>

#include "lab/tool.h"

namespace campaign {
namespace {

using Violations = std::vector<Violation>;

void check_log(const RunOutcome& outcome, Violations& found) {
  // SIGKILL cannot be caught, so the tool may have had no chance to finish a record or to clean
  // up.
  const bool got_sigkill = outcome.signal_sent == SIGKILL;
  bool has_error = false;
  for (const std::string& record : lab::log_records(outcome.error_output)) {
    if (record.starts_with("?? ")) found.push_back({"stray-line", record.substr(3)});
    if (!record.starts_with("ERROR - ")) continue;
    has_error = true;
    // The reason is what follows the first " : ", so it may contain that separator again. A record
    // without one has an empty reason and is reported like a blank one.
    const std::size_t colon = record.find(" : ");
    const std::string reason = colon == std::string::npos ? "" : record.substr(colon + 3);
    if (!got_sigkill && reason.find_first_not_of(" \n") == std::string::npos) found.push_back({"no-reason", record});
  }
  if (outcome.exit_code == 1 && !has_error) found.push_back({"exit-status", "exit 1 without an ERROR record"});
  if (outcome.exit_code == 0 && has_error) found.push_back({"exit-status", "exit 0 after an ERROR record"});
}

void check_ending(const RunOutcome& outcome, std::chrono::milliseconds longest, Violations& found) {
  // A run of exactly `longest` still passes.
  if (outcome.stopped_at_limit || outcome.duration > longest)
    found.push_back({"hang", "still running after " + std::to_string(outcome.duration.count()) + " ms"});
  if (outcome.killed_by != 0 && outcome.killed_by != outcome.signal_sent)
    found.push_back(
        {"exit-status", "died of signal " + std::to_string(outcome.killed_by) +
                            (outcome.signal_sent ? ", sent " + std::to_string(outcome.signal_sent) : ", none sent")});
  // The exit code counts only when no signal ended the tool; then 0 and 1 are the codes allowed.
  if (outcome.killed_by == 0 && outcome.exit_code != 0 && outcome.exit_code != 1)
    found.push_back({"exit-status", "exit " + std::to_string(outcome.exit_code)});
}

void check_local_folder(const RunOutcome& outcome, Violations& found) {
  const bool good = outcome.killed_by == 0 && outcome.exit_code == 0;
  std::vector<const LocalFile*> archives;
  for (const LocalFile& file : outcome.local_files) {
    // Both conditions must hold: a folder or a link bearing an archive's name is reported as a
    // partial file.
    if (file.regular && is_archive_name(file.name)) {
      archives.push_back(&file);
    } else if (outcome.signal_sent != SIGKILL) {
      found.push_back({"partial-file", file.name + " (" + std::to_string(file.size) + " B)"});
    }
  }
  // The count matters after exit 0 only. A failed run may leave no archive, or several, as long as
  // each is whole.
  if (good && archives.size() != 1)
    found.push_back({"archive-count", std::to_string(archives.size()) + " archives after exit 0"});
  for (const LocalFile* file : archives) {
    const auto reading = outcome.archives.find(file->name);
    if (reading == outcome.archives.end() || !reading->second.whole) {
      found.push_back(
          {"archive-damaged", file->name + " (" + std::to_string(file->size) + " B) does not read back: " +
                                  (reading == outcome.archives.end() ? "not read" : reading->second.error)});
      // Neither the members nor the mode of an unreadable archive are judged, so it gives a single
      // violation.
      continue;
    }
    const std::vector<std::string> differing = differences(reading->second.members, outcome.folder);
    if (!good) {
      // tar takes a stream cut after a run of zeros at a block's edge for
      // a whole one: a committed archive must also hold the whole folder.
      if (!differing.empty())
        found.push_back({"archive-damaged",
                         file->name + " reads back, but not whole: " + differing.front() +
                             (differing.size() > 1 ? " (and " + std::to_string(differing.size() - 1) + " more)" : "")});
      // The archive of a failed run gives at most one violation, naming the first difference and
      // the number of others, and its mode is not judged.
      continue;
    }
    if (file->mode != 0600) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", file->mode);
      found.push_back({"archive-mode", file->name + " has mode " + mode});
    }
    for (const std::string& difference : differing) found.push_back({"archive-content", difference});
  }
}

void check_server(const RunOutcome& outcome, Violations& found) {
  for (const std::string& path : outcome.leftovers.staging_files)
    found.push_back({"server-staging-leftover", path + " 5 s after the end"});
  if (!outcome.leftovers.processes.empty())
    found.push_back({"server-process-leftover", shown(outcome.leftovers.processes) + " 5 s after the end"});
}

}  // namespace

bool is_archive_name(const std::string& name) {
  // regex_match needs the whole name to fit, so ".backup_20261215_020000.tar.gz.part-AbCdEf" is no
  // archive. The digits are counted, not checked as a date. Being static, the expression is
  // compiled once.
  static const std::regex k_archive("backup_[0-9]{8}_[0-9]{6}\\.tar\\.gz");
  return std::regex_match(name, k_archive);
}

std::vector<Violation> check_run(const RunOutcome& outcome, std::chrono::milliseconds longest) {
  Violations found;
  check_ending(outcome, longest, found);
  check_log(outcome, found);
  check_local_folder(outcome, found);
  check_server(outcome, found);
  return found;
}

}  // namespace campaign
