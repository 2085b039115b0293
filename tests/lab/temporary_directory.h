#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lab {

// A fresh directory under /tmp, removed with its owner unless the running
// test failed, so its files (server log, configuration) can be looked at.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& content, int mode = 0644);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void make_directory(const std::string& path, int mode = 0755);

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::string& folder);

// Waits, thirty seconds at most (a loaded machine is slow), for another
// process to create `path`.
bool wait_for_file(const std::string& path);
// The same for a file that holds a process id (written whole, then moved
// into place); -1 when it never comes.
pid_t wait_for_pid_file(const std::string& path);

}  // namespace lab
