/*
 * Brings the far side level with the local good archives: lists what is there, clears unfinished
 * uploads, sends the missing archives and then removes the copies the retention rules drop. An
 * archive goes up encrypted under a partial name, is compared with what was sent, renamed and
 * looked at again. copy_offsite keeps the list of copies known to be there, on which both the
 * removals and the final count rest. An OffsiteError during the uploads becomes a failed outcome
 * with a reason, while an OffsiteStopped is passed on by the inner handlers so that no further
 * transfer starts.
 */
#include "service/offsite_step.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service/child_program.h"
#include "service/encrypted_upload.h"
#include "service/file_descriptor.h"
#include "service/offsite_names.h"
#include "service/rclone_remote.h"
#include "service/upload_verdict.h"

namespace remote_backup {
namespace {

// The account's own regular file `name` in the folder, never through a link.
FileDescriptor open_archive(int folder_fd, const std::string& name) {
  FileDescriptor archive(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!archive.is_open()) throw OffsiteError("ouverture de " + name + " : " + std::strerror(errno));
  // The checks are made on the opened descriptor, so they hold for the very file that is then
  // read, even if the name is replaced meanwhile.
  struct stat status {};
  if (::fstat(archive.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
    throw OffsiteError(name + " n'est pas un fichier ordinaire du compte");
  return archive;
}

// Holds references only, so the remote, the settings and the journal must outlive it; in
// copy_offsite all three last for the whole step.
struct OffsiteRun {
  const RcloneRemote& remote;
  const OffsiteSettings& settings;
  const JournalLine& journal;

  std::string shown(const std::string& name) const { return remote_object_path(remote.remote_path(), name); }

  // Best effort: what is left is removed at the next run.
  void remove_partial(const std::string& name) const {
    try {
      remote.remove(name);
      journal("Envoi hors site inachevé supprimé : " + shown(name));
    } catch (const OffsiteStopped&) {
      throw;
    } catch (const OffsiteError& error) {
      journal("Envoi hors site inachevé non supprimé : " + shown(name) + " : " + error.what());
    }
  }

  // The archive's copy under its final name, never there before it is whole.
  void upload(int folder_fd, const std::string& archive, const std::vector<std::string>& hash_types) const {
    const std::string partial = offsite_partial_name(archive);
    const std::string object = offsite_object_name(archive);
    journal("Envoi hors site de " + archive + " vers " + shown(object));
    // The temporary from open_archive lives until this statement ends, so the descriptor stays
    // open for the whole upload.
    const ObjectFacts sent = upload_encrypted(open_archive(folder_fd, archive).get(), settings.recipients_file,
                                              remote.upload_command(partial), hash_types, remote.stop_fd());
    const UploadVerdict before_move = judge_upload(sent, remote.object_facts(partial, hash_types));
    // Thrown before the move, so a copy judged not whole does not get the final name; copy_offsite
    // then tries to remove the partial object.
    if (!before_move.whole) throw OffsiteError(shown(partial) + " : " + before_move.reason);
    remote.move(partial, object);
    // The name's object is looked at again, by its size: a rename keeps the
    // bytes the hashes were compared on, and a backend that copies instead
    // is checked for the copy's whole length (hashing it again would read
    // the archive once more on the far side).
    const UploadVerdict after_move = judge_upload(sent, remote.object_facts(object, {}));
    if (!after_move.whole) throw OffsiteError(shown(object) + " : " + after_move.reason);
    journal("Copie hors site vérifiée : " + shown(object) + " (" + std::to_string(sent.size) + " octets ; " +
            before_move.compared + ")");
  }
};

}  // namespace

OffsiteOutcome copy_offsite(const OffsiteChoice& choice, int local_folder_fd,
                            const std::vector<std::string>& local_good_archives, const KeptByRetention& kept,
                            const JournalLine& journal, int stop_fd) {
  OffsiteOutcome outcome;
  switch (choice.kind) {
    case OffsiteChoice::Kind::none:
      return outcome;
    case OffsiteChoice::Kind::without_recipients:
      journal(choice.message);
      outcome.ran = true;
      // The far side is not asked and counts as empty, so the number is that of the local archives
      // the rules would keep.
      outcome.not_yet_offsite = archives_to_upload(local_good_archives, {}, kept).size();
      return outcome;
    case OffsiteChoice::Kind::invalid:
      journal(choice.message);
      outcome.ran = true;
      outcome.failed = true;
      outcome.reason = choice.message;
      outcome.not_yet_offsite = archives_to_upload(local_good_archives, {}, kept).size();
      return outcome;
    case OffsiteChoice::Kind::upload:
      break;
  }
  outcome.ran = true;
  const RcloneRemote remote(choice.settings.remote_path, stop_fd);
  const OffsiteRun run{remote, choice.settings, journal};
  std::vector<std::string> there;
  std::vector<std::string> to_upload = archives_to_upload(local_good_archives, {}, kept);
  try {
    const std::optional<std::vector<std::string>> names = remote.file_names();
    if (!names) journal("Dossier hors site absent, créé au premier envoi : " + remote.remote_path());
    const FarSideContent content = far_side_content(names.value_or(std::vector<std::string>{}));
    there = content.archives;
    for (const std::string& partial : content.partial_objects) run.remove_partial(partial);
    to_upload = archives_to_upload(local_good_archives, there, kept);
    // The remote is asked for its hash types only when there is something to send.
    const std::vector<std::string> hash_types =
        to_upload.empty() ? std::vector<std::string>{} : hash_to_compare(remote.hash_types());
    for (const std::string& archive : to_upload) {
      try {
        run.upload(local_folder_fd, archive, hash_types);
      } catch (const OffsiteStopped&) {
        throw;  // nothing more is started: the next run removes the partial object
      } catch (const OffsiteError&) {
        // The first archive that fails ends the uploads; the older ones still to send wait for a
        // later run.
        run.remove_partial(offsite_partial_name(archive));
        throw;
      }
      // Added only after both checks have passed, so a failed copy neither pushes out an older one
      // nor counts as off-site.
      there.push_back(archive);
    }
  } catch (const OffsiteError& error) {
    outcome.failed = true;
    outcome.reason = std::string("copie hors site échouée : ") + error.what();
    journal(std::string("Copie hors site échouée : ") + error.what());
  }
  // After a failure nothing old is removed, since the far side may lack the newer copies meant to
  // replace it.
  if (!outcome.failed) {
    for (const std::string& object : far_side_removals(there, kept)) {
      try {
        remote.remove(object);
        journal("Ancienne copie hors site supprimée : " + run.shown(object));
      } catch (const OffsiteStopped& stopped) {
        journal(std::string("Copie hors site échouée : ") + stopped.what());
        // A stop ends the removals and fails the step, unlike a copy that merely could not be
        // removed.
        outcome.failed = true;
        outcome.reason = std::string("copie hors site échouée : ") + stopped.what();
        break;
      } catch (const OffsiteError& error) {
        // As with the local folder: said, and the copy stays; no failure.
        journal("Ancienne copie hors site non supprimée : " + run.shown(object) + " : " + error.what());
      }
    }
  }
  outcome.succeeded = !outcome.failed;
  // Counted again from what is now there: with three to send and the second failing, the first was
  // added and 2 remain. When the listing itself failed, `there` is empty and every local archive
  // the rules keep is counted.
  outcome.not_yet_offsite = archives_to_upload(local_good_archives, there, kept).size();
  if (outcome.not_yet_offsite > 0)
    journal("Archives gardées pas encore hors site : " + std::to_string(outcome.not_yet_offsite));
  else if (!outcome.failed)
    journal("Copies hors site à jour dans " + remote.remote_path());
  return outcome;
}

}  // namespace remote_backup
