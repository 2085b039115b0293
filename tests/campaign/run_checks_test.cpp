// The invariants over outcomes made here, one broken at a time.

#include "campaign/run_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using campaign::RunOutcome;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr auto k_longest = std::chrono::seconds(90);
constexpr const char* k_archive = "backup_20261215_020000.tar.gz";

const campaign::Snapshot& folder() {
  // The archive's members and the folder's state are both copied from this one snapshot, so they
  // agree until a test changes one of the copies.
  static const campaign::Snapshot snapshot = {{"readme", {campaign::Entry::Kind::file, 6, 42, ""}}};
  return snapshot;
}

// A run that went well: six records, one whole archive of the folder.
RunOutcome good_run() {
  RunOutcome outcome;
  outcome.exit_code = 0;
  outcome.duration = std::chrono::seconds(1);
  outcome.error_output =
      "2026-12-15 02:00:00,100 - INFO - Nom de l'archive généré : backup_20261215_020000.tar.gz\n"
      "2026-12-15 02:00:00,600 - INFO - Connexion SSH fermée.\n";
  outcome.local_files = {{k_archive, true, 0600, 1000}};
  outcome.archives[k_archive] = {true, "", folder()};
  outcome.folder = {folder(), {}};
  return outcome;
}

// A run that failed with a reason and committed nothing.
RunOutcome failed_run() {
  // Starting from the good run keeps the duration, the folder and the empty server leftovers
  // valid, so that only the failure differs.
  RunOutcome outcome = good_run();
  outcome.exit_code = 1;
  outcome.error_output += "2026-12-15 02:00:00,300 - ERROR - Erreur lors de la copie de l'archive : lost\n";
  outcome.local_files.clear();
  outcome.archives.clear();
  return outcome;
}

// Kinds keep their order and their repeats, so an exact match in a test also shows that no other
// check reported anything.
std::vector<std::string> kinds(const RunOutcome& outcome) {
  std::vector<std::string> found;
  for (const campaign::Violation& violation : campaign::check_run(outcome, k_longest)) found.push_back(violation.kind);
  return found;
}

TEST(RunChecks, AGoodRunAndAFailureWithAReasonPass) {
  EXPECT_THAT(kinds(good_run()), IsEmpty());
  EXPECT_THAT(kinds(failed_run()), IsEmpty());
}

TEST(RunChecks, ExitZeroNeedsOneWholeArchiveOfTheFolderOnlyTheOwnerReads) {
  RunOutcome none = good_run();
  // The reading of the archive stays in the map, but the check starts from the files on disk, so
  // only the count is wrong.
  none.local_files.clear();
  EXPECT_THAT(kinds(none), ElementsAre("archive-count"));
  RunOutcome readable = good_run();
  readable.local_files[0].mode = 0644;
  EXPECT_THAT(kinds(readable), ElementsAre("archive-mode"));
  RunOutcome damaged = good_run();
  // The members are empty too, yet no "archive-content" follows: an archive that is not whole is
  // not compared.
  damaged.archives[k_archive] = {false, "unexpected end of file", {}};
  EXPECT_THAT(kinds(damaged), ElementsAre("archive-damaged"));
  RunOutcome other = good_run();
  // The archive still reads back whole; one changed hash must give exactly one difference.
  other.archives[k_archive].members["readme"].hash = 43;
  EXPECT_THAT(kinds(other), ElementsAre("archive-content"));
}

TEST(RunChecks, AFailedRunsArchiveMustStillBeWhole) {
  RunOutcome outcome = failed_run();
  outcome.local_files = {{k_archive, true, 0600, 1000}};
  outcome.archives[k_archive] = {true, "", folder()};
  EXPECT_THAT(kinds(outcome), IsEmpty());
  // The reading is still marked whole but lacks "readme". After a failure this counts as
  // "archive-damaged", where the same difference after exit 0 would be "archive-content".
  outcome.archives[k_archive].members.clear();
  EXPECT_THAT(kinds(outcome), ElementsAre("archive-damaged"));
}

TEST(RunChecks, ErrorsNeedAReasonAndFilesNoPartsUnlessTheToolGotSigkill) {
  RunOutcome outcome = failed_run();
  // Nothing follows the " : " here. The earlier record, with the reason "lost", passes, so
  // "no-reason" comes up once.
  outcome.error_output += "2026-12-15 02:00:00,500 - ERROR - Erreur lors de la suppression de l'archive : \n";
  // The leading dot and the ending after ".tar.gz" keep this name from being an archive's.
  outcome.local_files = {{".backup_20261215_020000.tar.gz.part-AbCdEf", true, 0600, 10}};
  EXPECT_THAT(kinds(outcome), UnorderedElementsAre("no-reason", "partial-file"));
  outcome.exit_code = -1;
  // Both fields are set: killed_by must equal the signal sent for the death to be allowed, and
  // signal_sent is what lifts the rules on reasons and partial files.
  outcome.killed_by = outcome.signal_sent = SIGKILL;
  EXPECT_THAT(kinds(outcome), IsEmpty());
}

TEST(RunChecks, TheToolDiesOnlyOfTheSignalItWasSent) {
  RunOutcome outcome = failed_run();
  outcome.exit_code = -1;
  // signal_sent is still 0, so a death by SIGTERM has no matching signal and is reported. Setting
  // it below makes the same death pass.
  outcome.killed_by = SIGTERM;
  EXPECT_THAT(kinds(outcome), ElementsAre("exit-status"));
  outcome.signal_sent = SIGTERM;
  EXPECT_THAT(kinds(outcome), IsEmpty());
}

TEST(RunChecks, StatusAndRecordsAgree) {
  RunOutcome no_error = good_run();
  no_error.exit_code = 1;
  EXPECT_THAT(kinds(no_error), ElementsAre("exit-status"));
  // The archive and its reading are put back from a good run; without them exit 0 would also give
  // "archive-count", and the test could not single out the status.
  RunOutcome error_then_zero = failed_run();
  error_then_zero.exit_code = 0;
  error_then_zero.local_files = good_run().local_files;
  error_then_zero.archives = good_run().archives;
  EXPECT_THAT(kinds(error_then_zero), ElementsAre("exit-status"));
}

TEST(RunChecks, EveryLineIsARecordOrItsContinuation) {
  RunOutcome outcome = failed_run();
  // The indentation joins this line to the ERROR record before it, while the unindented line added
  // next stands alone.
  outcome.error_output += "    tar: indented, part of the record\n";
  EXPECT_THAT(kinds(outcome), IsEmpty());
  outcome.error_output += "tar: a line of its own\n";
  // Comparing the detail instead of the kind shows that the line is handed on as written.
  EXPECT_THAT(campaign::check_run(outcome, k_longest),
              ElementsAre(Field(&campaign::Violation::detail, "tar: a line of its own")));
}

TEST(RunChecks, TheServerIsCleanAndNoRunTooLong) {
  RunOutcome outcome = good_run();
  outcome.leftovers.staging_files = {"/tmp/backup_20261215_020000.tar.gz"};
  // The values are, in order, pid, parent, uid, state and command.
  outcome.leftovers.processes = {{42, 1, 1000, 'S', "sh"}};
  // One second above k_longest. The checks report this one first, but the test leaves the order
  // open.
  outcome.duration = std::chrono::seconds(91);
  EXPECT_THAT(kinds(outcome), UnorderedElementsAre("server-staging-leftover", "server-process-leftover", "hang"));
}

}  // namespace
