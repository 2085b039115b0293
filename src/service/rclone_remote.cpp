/*
 * Builds rclone command lines for one remote path, runs them and has the JSON answers read by the
 * listing functions. Unreadable output is rethrown as an OffsiteError that names the operation, so
 * it reaches callers as the same type as a failed command. The stop descriptor goes along with
 * each command run here; the upload command is only built, for the caller to run.
 */
#include "service/rclone_remote.h"

#include "service/child_program.h"
#include "service/offsite_settings.h"
#include "service/rclone_listing.h"

namespace remote_backup {
namespace {

constexpr const char* k_rclone = "rclone";
// rclone's exit status for a directory that does not exist.
constexpr int k_directory_not_found = 3;

// Progress once a minute, on one line, at the level the journal shows by
// default; errors always come.
const std::vector<std::string> k_progress = {"--stats=1m", "--stats-one-line", "--stats-log-level=NOTICE"};

// Puts the parts in the order rclone needs: words {"lsjson"}, options {"--stat"} and path "r:a/b"
// give `rclone lsjson --stat -- r:a/b`. Options must come before the "--", since what follows it
// is read as a path.
std::vector<std::string> command(std::initializer_list<std::string> words, const std::vector<std::string>& options,
                                 std::initializer_list<std::string> paths) {
  std::vector<std::string> argv{k_rclone};
  argv.insert(argv.end(), words);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.insert(argv.end(), paths);
  return argv;
}

// Keeps the colon, which marks a remote for rclone: "r:a/b" gives "r:".
std::string remote_name_of(const std::string& remote_path) {
  return remote_path.substr(0, remote_path.find(':') + 1);
}

}  // namespace

std::optional<std::vector<std::string>> RcloneRemote::file_names() const {
  try {
    const std::optional<std::string> listing =
        output_unless(command({"lsjson", "--files-only", "--no-mimetype", "--no-modtime"}, {}, {remote_path_}),
                      "liste de " + remote_path_, k_directory_not_found, stop_fd_);
    // Nothing means that the directory is absent; a directory that exists without files gives an
    // empty vector instead.
    if (!listing) return std::nullopt;
    return listed_file_names(*listing);
  } catch (const RcloneOutputError& error) {
    throw OffsiteError("liste de " + remote_path_ + " : " + error.what());
  }
}

std::vector<std::string> RcloneRemote::hash_types() const {
  // Features belong to the remote as a whole, so the query leaves out the path, which may not
  // exist yet.
  const std::string remote = remote_name_of(remote_path_);
  try {
    return remote_hash_types(
        output_of(command({"backend", "features"}, {}, {remote}), "fonctions de " + remote, stop_fd_));
  } catch (const RcloneOutputError& error) {
    throw OffsiteError("fonctions de " + remote + " : " + error.what());
  }
}

ObjectFacts RcloneRemote::object_facts(const std::string& name, const std::vector<std::string>& hash_types) const {
  const std::string path = remote_object_path(remote_path_, name);
  // With --stat rclone prints a single object instead of an array, the form listed_object_facts
  // insists on.
  std::vector<std::string> options{"--stat", "--no-mimetype", "--no-modtime"};
  // For example "md5" adds "--hash-type=md5", which implies --hash. With no types given, no hashes
  // are requested and the facts hold the size alone.
  for (const std::string& type : hash_types) options.push_back("--hash-type=" + type);
  try {
    return listed_object_facts(output_of(command({"lsjson"}, options, {path}), "lecture de " + path, stop_fd_));
  } catch (const RcloneOutputError& error) {
    throw OffsiteError("lecture de " + path + " : " + error.what());
  }
}

void RcloneRemote::move(const std::string& from, const std::string& to) const {
  // moveto takes the full new path of the object, whereas move would treat the target as a
  // directory.
  const std::string target = remote_object_path(remote_path_, to);
  output_of(command({"moveto"}, k_progress, {remote_object_path(remote_path_, from), target}), "renommage en " + target,
            stop_fd_);
}

void RcloneRemote::remove(const std::string& name) const {
  const std::string path = remote_object_path(remote_path_, name);
  // deletefile removes a single object, whereas delete would take the files under a directory.
  output_of(command({"deletefile"}, {}, {path}), "suppression de " + path, stop_fd_);
}

std::vector<std::string> RcloneRemote::upload_command(const std::string& name) const {
  // rcat reads standard input until its end, so the caller must connect the data to the program it
  // starts.
  return command({"rcat"}, k_progress, {remote_object_path(remote_path_, name)});
}

}  // namespace remote_backup
