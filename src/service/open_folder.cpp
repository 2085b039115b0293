/*
 * Works on the files of one folder through a descriptor opened once, so that renaming the folder
 * or relinking its path later does not redirect an operation. Listing and single lookups share one
 * filter, a regular file owned by the effective user, and record device and inode, which removal
 * compares with a fresh look before it unlinks. Replacement goes through a temporary file in the
 * same folder and a rename. System errors are thrown with the path involved, while a name that
 * does not exist is mostly an ordinary answer: nothing, or false.
 */
#include "service/open_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>

#include "service/system_error.h"

namespace remote_backup {
namespace {

// Metrics and records are a few kilobytes; anything far larger is not ours.
constexpr std::size_t k_largest_text = 16 * 1024 * 1024;

// closedir also closes the descriptor that fdopendir took over, so the listing descriptor needs no
// close of its own once a DIR holds it.
struct FolderListingCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};

// The callers stat without following links, so a symbolic link fails the S_ISREG test here even
// when it points to a regular file.
bool is_own_regular_file(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == geteuid();
}

OwnFile own_file_of(std::string name, const struct stat& status) {
  return OwnFile{std::move(name), status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// Six characters drawn from 62, between dots: "state" may give ".state.k3PzQa". The name is only
// likely to be free; the exclusive creation in replace_text settles it.
std::string temporary_name_beside(const std::string& name) {
  static constexpr std::string_view k_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, k_letters.size() - 1);
  std::string temporary = "." + name + ".";
  for (int index = 0; index < 6; ++index) temporary += k_letters[pick(source)];
  return temporary;
}

void write_all(int descriptor, std::string_view text, const std::string& description) {
  // write may take fewer bytes than offered: of 10 bytes with 4 written, the next turn offers the
  // last 6. An interrupted call is repeated with the view unchanged.
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw_system_error("écriture de " + description, errno);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

OpenFolder OpenFolder::open(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) throw_system_error("ouverture du dossier " + path, errno);
  return OpenFolder(path, FileDescriptor(descriptor));
}

std::string OpenFolder::describe(const std::string& name) const {
  return path_ + "/" + name;
}

std::vector<OwnFile> OpenFolder::own_files(const std::function<bool(std::string_view)>& is_wanted) const {
  // A descriptor of its own for the listing: readdir moves its position.
  const int listing = ::openat(descriptor_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) throw_system_error("lecture du dossier " + path_, errno);
  std::unique_ptr<DIR, FolderListingCloser> folder(fdopendir(listing));
  if (!folder) {
    // Saved before close, which may overwrite errno. When fdopendir fails, the descriptor still
    // belongs to this function.
    const int error = errno;
    ::close(listing);
    throw_system_error("lecture du dossier " + path_, error);
  }
  std::vector<OwnFile> files;
  errno = 0;
  while (const dirent* entry = readdir(folder.get())) {
    std::string name = entry->d_name;
    struct stat status {};
    // An entry whose status cannot be read, such as a file removed since readdir returned it, is
    // left out and the listing goes on.
    if (is_wanted(name) && fstatat(descriptor_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        is_own_regular_file(status)) {
      files.push_back(own_file_of(std::move(name), status));
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. A
    // failed fstatat in this turn would otherwise pass for a listing error after the loop.
    errno = 0;
  }
  if (errno != 0) throw_system_error("lecture du dossier " + path_, errno);
  // readdir promises no order, so the sort by name makes the result repeatable.
  std::sort(files.begin(), files.end(), [](const OwnFile& a, const OwnFile& b) { return a.name < b.name; });
  return files;
}

std::optional<OwnFile> OpenFolder::own_file(const std::string& name) const {
  struct stat status {};
  if (fstatat(descriptor_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_system_error("examen de " + describe(name), errno);
  }
  if (!is_own_regular_file(status)) return std::nullopt;
  return own_file_of(name, status);
}

bool OpenFolder::remove(const OwnFile& file) const {
  const std::optional<OwnFile> now = own_file(file.name);
  // Only identity counts here: a file rewritten in place keeps its inode and is still removed,
  // while a new file renamed over the name is left alone.
  if (!now || now->device != file.device || now->inode != file.inode) return false;
  if (unlinkat(descriptor_.get(), file.name.c_str(), 0) != 0) {
    if (errno == ENOENT) return false;
    throw_system_error("suppression de " + describe(file.name), errno);
  }
  return true;
}

std::optional<std::string> OpenFolder::read_text(const std::string& name) const {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the type
  // check then refuses. A symbolic link makes the open fail, and that throws.
  const int opened = openat(descriptor_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_system_error("ouverture de " + describe(name), errno);
  }
  FileDescriptor descriptor(opened);
  struct stat status {};
  if (fstat(descriptor.get(), &status) != 0) throw_system_error("examen de " + describe(name), errno);
  // Asked of the open descriptor, so the answer is about the very file read below. Unlike
  // own_file, this does not look at the owner.
  if (!S_ISREG(status.st_mode)) throw SystemError(describe(name) + " : pas un fichier ordinaire");
  return read_to_end(descriptor, describe(name), k_largest_text);
}

void OpenFolder::replace_text(const std::string& name, std::string_view text, mode_t mode) const {
  std::string temporary;
  int opened = -1;
  // Only a name already taken leads to another attempt with new letters; other errors throw at
  // once.
  for (int attempt = 0; attempt < 100 && opened < 0; ++attempt) {
    temporary = temporary_name_beside(name);
    opened = openat(descriptor_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (opened < 0 && errno != EEXIST) throw_system_error("création de " + describe(temporary), errno);
  }
  if (opened < 0) throw_system_error("création de " + describe(temporary), EEXIST);
  FileDescriptor descriptor(opened);
  try {
    write_all(descriptor.get(), text, describe(temporary));
    // The unit's umask took bits away from `mode`.
    if (fchmod(descriptor.get(), mode) != 0) throw_system_error("droits de " + describe(temporary), errno);
    // The data must reach the disk before the rename: otherwise a crash could leave `name` on an
    // empty or incomplete file.
    if (fsync(descriptor.get()) != 0) throw_system_error("écriture de " + describe(temporary), errno);
    if (renameat(descriptor_.get(), temporary.c_str(), descriptor_.get(), name.c_str()) != 0) {
      throw_system_error("renommage de " + describe(temporary) + " en " + name, errno);
    }
  } catch (...) {
    // After a failure up to and including the rename, `name` still holds what it held before; only
    // the temporary file has to go.
    unlinkat(descriptor_.get(), temporary.c_str(), 0);
    throw;
  }
}

}  // namespace remote_backup
