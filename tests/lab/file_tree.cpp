/*
 * Builds a file tree from a list of entries and turns a tree on disk into a map of text
 * descriptions, so that two trees can be compared with ==. make_tree works strictly in list order;
 * describe_tree first collects the names, then describes each one, and adds the hard links last,
 * when all the names of an inode are known.
 */
#include "lab/file_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#include "lab/temporary_directory.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

char type_letter(mode_t mode) {
  if (S_ISDIR(mode)) return 'd';
  if (S_ISLNK(mode)) return 'l';
  return S_ISREG(mode) ? 'f' : '?';
}

}  // namespace

void make_tree(const std::string& root, const std::vector<TreeEntry>& entries) {
  for (const TreeEntry& entry : entries) {
    const std::string path = entry.path.empty() ? root : root + "/" + entry.path;
    // For the root entry the folder may already exist; create_directory accepts that, and its
    // owner and mode are still set below.
    if (entry.type == 'd') fs::create_directory(path);
    if (entry.type == 'f') write_file(path, entry.text);
    if (entry.type == 'l') fs::create_symlink(entry.text, path);
    // A hard link shares its inode with the file it names, so that entry's owner and mode already
    // hold. `text` is relative to the root here, unlike a symbolic link's target, which is stored
    // as given.
    if (entry.type == 'h') {
      fs::create_hard_link(root + "/" + entry.text, path);
      continue;
    }
    // The owner first: chown clears the set-user-ID and set-group-ID bits.
    if (::lchown(path.c_str(), entry.owner, entry.group) != 0) throw std::runtime_error("cannot chown " + path);
    // chmod follows symbolic links and would change the target's mode.
    if (entry.type != 'l' && ::chmod(path.c_str(), entry.mode) != 0) throw std::runtime_error("cannot chmod " + path);
  }
}

std::map<std::string, std::string> describe_tree(const std::string& root) {
  std::map<std::string, std::string> described;
  std::map<ino_t, std::set<std::string>> names_of_inode;
  std::vector<std::string> names{"."};
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(entry.path().lexically_relative(root).string());
  for (const std::string& name : names) {
    struct stat status {};
    if (::lstat((root + "/" + name).c_str(), &status) != 0) {
      described[name] = "cannot be read";
      continue;
    }
    std::ostringstream text;
    // A file of mode 0644 owned by root that holds hi reads: f 644 0:0 "hi".
    text << type_letter(status.st_mode) << ' ' << std::oct << (status.st_mode & 07777) << std::dec << ' '
         << status.st_uid << ':' << status.st_gid;
    if (S_ISLNK(status.st_mode)) text << " -> " << fs::read_symlink(root + "/" + name).string();
    if (S_ISREG(status.st_mode)) text << " \"" << read_file(root + "/" + name) << '"';
    if (S_ISREG(status.st_mode) && status.st_nlink > 1) names_of_inode[status.st_ino].insert(name);
    described[name] = text.str();
  }
  // Each name is listed with itself too, so names a and b of one file get the same suffix.
  for (const auto& [inode, sharing] : names_of_inode)
    for (const std::string& name : sharing)
      for (const std::string& other : sharing) described[name] += " linked with " + other;
  return described;
}

}  // namespace lab
