/*
 * Runs one backup instance from start to end, or prints what its retention would do. Both modes
 * first read the instance's file, which also sets the time zone. A run sends the start ping and
 * starts the tool; if that ends with 0, it notes the archive as good, applies retention, clears
 * abandoned partial files and copies off-site. Metrics and the end ping follow on success and on
 * failure, since they report the status the earlier steps settled. The order matters: retention
 * deletes on the strength of the record, and the off-site step takes what retention left.
 */
#include "service/instance_run.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "base/archive_name_claim.h"
#include "base/machine_wide_name.h"
#include "service/archive_names.h"
#include "service/environment_file.h"
#include "service/file_descriptor.h"
#include "service/good_archive_record.h"
#include "service/instance_file.h"
#include "service/metrics_files.h"
#include "service/offsite_plan.h"
#include "service/offsite_settings.h"
#include "service/offsite_step.h"
#include "service/open_folder.h"
#include "service/partial_files.h"
#include "service/ping_report.h"
#include "service/retention_plan.h"
#include "service/retention_plan_text.h"
#include "service/retention_policy.h"
#include "service/system_error.h"
#include "service/tool_process.h"
#include "service/tool_records.h"

extern char** environ;

namespace remote_backup {
namespace {

constexpr const char* k_good_archives = "good-archives";
// The status for a failure in the runner's own steps; a nonzero status from the tool is passed on
// as it is.
constexpr int k_run_failed = 1;
constexpr int k_usage_error = 2;

// The runner's own lines in the journal, between the tool's records.
void say(const std::string& line) {
  // Line and line feed go out in one write; a failed write is ignored and does not change the
  // run's status.
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

std::int64_t unix_milliseconds_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Shifts the fields of std::tm to calendar numbers: tm_year 126 and tm_mon 0 become year 2026,
// month 1. localtime_r need not look at TZ itself, so this relies on the tzset() that
// read_instance makes.
CivilDateTime local_civil_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::vector<std::string> process_environment() {
  std::vector<std::string> environment;
  // environ ends with a null pointer. The entries are copied, so a later setenv() does not touch
  // the result.
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  return environment;
}

std::vector<std::string> names_of(const std::vector<OwnFile>& files) {
  std::vector<std::string> names;
  for (const OwnFile& file : files) names.push_back(file.name);
  return names;
}

std::vector<OwnFile> own_archives(const OpenFolder& folder) {
  return folder.own_files([](std::string_view name) { return is_archive_name(name); });
}

// A missing record stays nullopt and must not become an empty set: nullopt makes every archive
// present count as good, an empty set makes none.
std::optional<std::set<std::string>> read_record(const OpenFolder& state) {
  const std::optional<std::string> text = state.read_text(k_good_archives);
  if (!text) return std::nullopt;
  return read_good_archive_record(*text);
}

// The plan over the archives present, the good ones as the record says
// (with no record, or none readable, every archive counts as good).
RetentionPlan plan_for(const std::vector<OwnFile>& present, const OpenFolder* state, const RetentionPolicy& policy) {
  const std::vector<std::string> names = names_of(present);
  const std::optional<std::set<std::string>> record = state ? read_record(*state) : std::nullopt;
  return plan_retention(found_archives(names, good_archive_names(record, names)), policy, local_civil_time_now());
}

// The run's steps after the tool, each reporting its own trouble.
class InstanceRun {
 public:
  InstanceRun(Instance instance, const RunnerSettings& runner)
      : instance_(std::move(instance)), settings_(instance_.settings), runner_(runner) {}

  int run() {
    // A steady clock, so that a change of the system's time during the backup does not bend the
    // measured duration.
    const auto started = std::chrono::steady_clock::now();
    send_ping_if_asked(ping_start_url(settings_.ping_url), std::nullopt, "début");
    const ToolEnd end = run_the_tool();
    int status = end.exit_status;
    if (end.interrupted_by) {
      report("Exécution arrêtée par le signal " + std::to_string(*end.interrupted_by) +
             " : sauvegarde comptée comme échouée");
      // A tool that ends with 0 after a stop still counts as failed: signal 15 gives 143. A status
      // that is already nonzero is kept.
      if (status == 0) status = 128 + *end.interrupted_by;
    }
    const std::optional<std::string> archive = this_runs_archive();
    // Said after every run, so that a failed one shows it too.
    if (instance_.retention.refused()) {
      for (const std::string& refusal : instance_.retention.refusals) report(refusal);
      report("Aucune archive supprimée : la rétention demandée est invalide");
    }
    // Skipped after a failed tool: its archive is not noted as good, and no older archive is
    // removed on its account.
    if (status == 0) status = after_good_backup(archive);
    const auto took = std::chrono::steady_clock::now() - started;
    write_metrics(status == 0, std::chrono::duration_cast<std::chrono::milliseconds>(took), archive);
    // Comes last so that the URL carries the final status and records_ has been given the lines of
    // the earlier steps, those about metrics included.
    send_ping_if_asked(ping_end_url(settings_.ping_url, status), records_.body(), "fin");
    return status;
  }

 private:
  ToolEnd run_the_tool() {
    try {
      // Output lines go to two places: copied_, asked afterwards for the path of the archive, and
      // records_, whose text becomes the body of the end ping.
      return run_tool(runner_.tool, settings_.tool_arguments,
                      tool_environment(process_environment(), instance_.assignments), [this](std::string_view line) {
                        copied_.read_line(line);
                        records_.add_line(line);
                      });
    } catch (const SystemError& error) {
      // A tool that could not be run becomes an ordinary failed end, not an exception, so run()
      // still writes the metrics and sends the end ping.
      report("Sauvegarde non lancée : " + std::string(error.what()));
      return ToolEnd{k_run_failed, std::nullopt, std::nullopt};
    }
  }

  std::optional<std::string> this_runs_archive() const {
    const std::optional<std::string> path = copied_.copied_path();
    if (!path) return std::nullopt;
    return archive_name_in_folder(*path, settings_.local_folder);
  }

  // The record, then retention and the abandoned partial files; the status
  // that the run ends with.
  int after_good_backup(const std::optional<std::string>& archive) {
    try {
      // Both folders are opened before the first change: if either cannot be, the run fails with
      // nothing noted or removed.
      const OpenFolder local = OpenFolder::open(settings_.local_folder);
      const OpenFolder state = OpenFolder::open(settings_.state_folder);
      if (!archive) {
        report("Archive de la sauvegarde inconnue (pas de message de copie clair) : rien n'est noté ni supprimé");
        return k_run_failed;
      }
      record_good_archive(local, state, *archive);
      // Tested after the record is written: with refused retention settings the run ends with 1,
      // yet its archive is noted as good. Nothing is deleted or copied off-site.
      if (instance_.retention.refused()) return k_run_failed;
      apply_retention(local, state);
      remove_abandoned_partial_files(local);
      if (!make_offsite_copies(local, state)) return k_run_failed;
    } catch (const SystemError& error) {
      report(error.what());
      return k_run_failed;
    }
    return 0;
  }

  void record_good_archive(const OpenFolder& local, const OpenFolder& state, const std::string& archive) {
    // The old record is read before it is replaced. On a first good run there is none, so the
    // archives already present are noted along with the new one, and the retention that follows
    // finds a record.
    const std::string text = updated_good_archive_record(read_record(state), archive, names_of(own_archives(local)));
    state.replace_text(k_good_archives, text, 0600);
    report("Archive notée comme bonne : " + archive);
  }

  void apply_retention(const OpenFolder& local, const OpenFolder& state) {
    // With no rule set, nothing is planned or deleted.
    if (!instance_.retention.policy.any_rule()) return;
    const std::vector<OwnFile> present = own_archives(local);
    const RetentionPlan plan = plan_for(present, &state, instance_.retention.policy);
    for (const std::string& name : plan.future_names()) {
      report("Archive datée de plus d'un jour dans le futur, gardée et non comptée : " + name);
    }
    for (const std::string& name : plan.names_to_remove()) {
      // The plan holds names, while removal takes the OwnFile from the listing, so each name is
      // matched back to the entry the plan was made from.
      const auto file =
          std::find_if(present.begin(), present.end(), [&](const OwnFile& own) { return own.name == name; });
      if (file != present.end())
        remove_reported(local, *file, "Ancienne archive supprimée", "Ancienne archive non supprimée");
    }
  }

  // After the record and the retention: encrypted copies of the kept good
  // archives off-site. A failure fails the run; the archives stay good.
  bool make_offsite_copies(const OpenFolder& local, const OpenFolder& state) {
    std::vector<std::string> kept_good;
    // Planned again from a fresh listing, since retention may just have removed files. An archive
    // must be both good and kept to be copied.
    for (const PlannedArchive& archive : plan_for(own_archives(local), &state, instance_.retention.policy).archives)
      if (archive.good && archive.keep) kept_good.push_back(archive.name);
    // rclone's own settings from the instance's file (RCLONE_BWLIMIT=…,
    // RCLONE_CONFIG=…) reach the rclone commands, which inherit them.
    for (const auto& [name, value] : instance_.assignments)
      if (name.starts_with("RCLONE_")) ::setenv(name.c_str(), value.c_str(), 1);
    // A stop (blocked in this process) ends the step at once; without the
    // descriptor the step runs to its end.
    const FileDescriptor stop(::signalfd(-1, &stop_signals(), SFD_CLOEXEC));
    // The outcome is stored because write_metrics reads it later. `stop` must stay open until this
    // call returns, and is closed with the function.
    offsite_ = copy_offsite(
        offsite_choice(), local.descriptor(), kept_good,
        kept_by_policy(instance_.retention.policy, local_civil_time_now()),
        [this](const std::string& line) { report(line); }, stop.get());
    return !offsite_.failed;
  }

  OffsiteChoice offsite_choice() const {
    return choose_offsite(find_assignment(instance_.assignments, "OFFSITE").value_or(""),
                          find_assignment(instance_.assignments, "AGE_RECIPIENTS").value_or(""));
  }

  void remove_abandoned_partial_files(const OpenFolder& local) {
    // Taken once, so that the files of this pass are judged against the same moment.
    const std::int64_t now_ms = unix_milliseconds_now();
    for (const OwnFile& file : local.own_files([](std::string_view name) { return is_partial_file_name(name); })) {
      PartialFileFacts facts;
      // Whole milliseconds, the unit of now_ms: 12 s and 345678901 ns give 12345.
      facts.modified_ms = std::int64_t{file.modified.tv_sec} * 1000 + file.modified.tv_nsec / 1'000'000;
      facts.now_ms = now_ms;
      // The claim is looked up by the final archive's name and the folder's path, so a partial
      // file is recognised as belonging to a run still at work. Dereferencing the name relies on
      // the is_partial_file_name filter above.
      facts.claimed_by_live_run =
          is_held_by_this_user(local_folder_claim(std::string(*partial_file_archive_name(file.name)), local.path()));
      if (is_abandoned_partial_file(facts)) {
        remove_reported(local, file, "Fichier partiel abandonné supprimé", "Fichier partiel abandonné non supprimé");
      }
    }
  }

  // A file that cannot be removed is reported and stays; the run goes on.
  void remove_reported(const OpenFolder& folder, const OwnFile& file, const std::string& done,
                       const std::string& not_done) {
    try {
      if (folder.remove(file)) report(done + " : " + file.name);
    } catch (const SystemError& error) {
      report(not_done + " : " + file.name + " : " + error.what());
    }
  }

  void write_metrics(bool success, std::chrono::milliseconds took, const std::optional<std::string>& archive) {
    RunOutcome outcome;
    outcome.success = success;
    outcome.end_ms = unix_milliseconds_now();
    // The start is worked back from the wall-clock end and the steady duration: an end at 1000000
    // ms after 90000 ms gives 910000. The two times thus differ by exactly the measured duration.
    outcome.start_ms = outcome.end_ms - took.count();
    outcome.archive_size = archive_size(archive);
    // Whether off-site copying is configured, set apart from whether it ran: a run that fails
    // before that step has the first without the second.
    outcome.offsite = offsite_choice().kind != OffsiteChoice::Kind::none;
    outcome.offsite_ran = offsite_.ran;
    outcome.offsite_success = offsite_.succeeded;
    outcome.archives_not_yet_offsite = offsite_.not_yet_offsite;
    for (const std::string& line : write_metrics_files(settings_, outcome)) report(line);
  }

  // Opens the folder again, as the steps after the tool may not have run. An unknown archive, a
  // file not found or an unopenable folder gives 0, so that the other metrics are still written.
  std::uint64_t archive_size(const std::optional<std::string>& archive) const {
    if (!archive) return 0;
    try {
      const std::optional<OwnFile> file = OpenFolder::open(settings_.local_folder).own_file(*archive);
      return file ? static_cast<std::uint64_t>(file->size) : 0;
    } catch (const SystemError&) {
      return 0;
    }
  }

  // Trouble with a ping is reported and leaves the exit status alone. The configured address is
  // what gets checked, before the derived `url` is used, and the failure message shows it in
  // redacted form.
  void send_ping_if_asked(const std::string& url, const std::optional<std::string>& body, const std::string& which) {
    if (settings_.ping_url.empty()) return;
    if (const auto problem = ping_url_problem(settings_.ping_url)) {
      report("Notification de " + which + " non envoyée : " + *problem);
      return;
    }
    if (const auto failure = send_ping(url, body, runner_.ping)) {
      report("Notification de " + which + " non envoyée à " + redacted_url(settings_.ping_url) + " : " + *failure);
    }
  }

  // A line of the runner's in the journal, and in the end ping's body.
  void report(const std::string& line) {
    say(line);
    records_.add_line(line);
  }

  // Must be declared before settings_, which refers to a part of it. A copied or moved InstanceRun
  // would still refer to the first object's settings, so build it in place.
  Instance instance_;
  const InstanceSettings& settings_;
  // Belongs to the caller and must outlive the run.
  const RunnerSettings& runner_;
  CopiedArchiveWatch copied_;
  RecentRecords records_;
  // Keeps its default values when the run ends before the off-site step, and the metrics are then
  // written from those.
  OffsiteOutcome offsite_;
};

// A name systemd can give as %i: never empty, no "/" (systemd escapes it),
// so that its file and folders stay in theirs.
bool is_instance_name(std::string_view name) {
  // "." and ".." would lead out of the instance's own folders. Refusing a leading dash also makes
  // "--plan" without a name a usage error, not an instance.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.front() != '-';
}

}  // namespace

int run_instance(std::string_view instance, const RunnerSettings& settings) {
  Instance read;
  try {
    read = read_instance(instance, settings.paths);
  } catch (const SystemError& error) {
    // The ping address and metrics folder come from this very file, so the failure is told in the
    // journal alone.
    say("Fichier de l'instance illisible : " + std::string(error.what()));
    return k_run_failed;
  }
  prepare_pings();
  return InstanceRun(std::move(read), settings).run();
}

int print_retention_plan(std::string_view instance, const RunnerSettings& settings) {
  try {
    const Instance read = read_instance(instance, settings.paths);
    if (read.retention.refused()) {
      for (const std::string& refusal : read.retention.refusals) say(refusal);
      return k_run_failed;
    }
    const OpenFolder local = OpenFolder::open(read.settings.local_folder);
    // Stays empty when the state folder cannot be opened, as it may not exist before a first run;
    // plan_for then gets a null pointer and counts every archive present as good.
    std::optional<OpenFolder> state;
    try {
      state.emplace(OpenFolder::open(read.settings.state_folder));
    } catch (const SystemError&) {
    }
    // Only this account's files count: root's plan is of root's files.
    if (geteuid() == 0)
      say("Plan vu par root, qui ne compte que ses propres fichiers : lancez-le sous le compte de l'unité");
    const RetentionPlan plan = plan_for(own_archives(local), state ? &*state : nullptr, read.retention.policy);
    // The plan goes to standard output and say() writes to standard error, so the plan can be
    // piped on its own.
    std::cout << format_retention_plan(plan) << std::flush;
    return 0;
  } catch (const SystemError& error) {
    say(error.what());
    return k_run_failed;
  }
}

int run_instance_program(int argc, char* argv[], const RunnerSettings& settings) {
  // Before anything else: a stop signal from now on waits for the runner.
  block_stop_signals();
  if (argc == 2 && is_instance_name(argv[1])) return run_instance(argv[1], settings);
  if (argc == 3 && std::string_view(argv[1]) == "--plan" && is_instance_name(argv[2])) {
    return print_retention_plan(argv[2], settings);
  }
  say("Utilisation : run-instance INSTANCE | run-instance --plan INSTANCE");
  return k_usage_error;
}

}  // namespace remote_backup
