/*
 * Reads Linux's /proc to list the running processes and to find the one that serves a given
 * loopback TCP connection. The connection's ports are first turned into a socket inode through
 * /proc/net/tcp, then that inode is looked for among the open descriptors of each listed process.
 * Nothing is kept between calls, and a process that ends while it is being read is left out
 * instead of raising an error.
 */
#include "campaign/process_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace campaign {
namespace fs = std::filesystem;

namespace {

bool read_process(pid_t pid, ProcessInfo& info) {
  const std::string folder = "/proc/" + std::to_string(pid);
  // The owner of the process's folder gives the uid, so its status file need not be parsed.
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return false;
  std::ifstream stat_file(folder + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return false;
  // The command stands in parentheses and may itself hold spaces or parentheses, hence the first
  // "(" and the last ")". From "12 (a) b) S 1" come the command "a) b", the state S and the parent
  // 1.
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  info.pid = pid;
  info.uid = status.st_uid;
  info.command = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> info.state >> info.parent;
  return true;
}

// The inode of the established socket from `remote_port` to `local_port`.
unsigned long socket_inode(int local_port, int remote_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The first line holds the column titles.
  std::getline(table, line);
  char wanted_local[32];
  char wanted_remote[32];
  std::snprintf(wanted_local, sizeof wanted_local, "0100007F:%04X", local_port);
  std::snprintf(wanted_remote, sizeof wanted_remote, "0100007F:%04X", remote_port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // Both ends of a loopback connection have a line here; the order of the two ports picks the
    // server's. An entry without an inode is passed over, as 0 is the answer for "not found".
    if (local == wanted_local && remote == wanted_remote && inode != 0) return inode;
  }
  return 0;
}

bool holds_socket(pid_t pid, unsigned long inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::error_code error;
  for (fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error), end; !error && fd != end;
       fd.increment(error)) {
    // A code of its own, so that a descriptor closed in the meantime does not end the loop over
    // the others.
    std::error_code link_error;
    if (fs::read_symlink(fd->path(), link_error).string() == wanted) return true;
  }
  return false;
}

}  // namespace

std::vector<ProcessInfo> processes() {
  std::vector<ProcessInfo> list;
  std::error_code error;  // processes come and go while the list is read
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // Only the folders named by digits alone are processes, which also makes the name fit for
    // stol.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessInfo info;
    if (read_process(static_cast<pid_t>(std::stol(name)), info)) list.push_back(info);
  }
  return list;
}

std::vector<ProcessInfo> processes_of(uid_t uid) {
  std::vector<ProcessInfo> list = processes();
  std::erase_if(list, [uid](const ProcessInfo& info) { return info.uid != uid; });
  return list;
}

std::string shown(const std::vector<ProcessInfo>& list) {
  std::string text;
  for (const ProcessInfo& info : list)
    text += (text.empty() ? "" : ", ") + info.command + " (pid " + std::to_string(info.pid) + ", state " +
            std::string(1, info.state) + ")";
  return text;
}

pid_t connection_server(int local_port, int remote_port) {
  const unsigned long inode = socket_inode(local_port, remote_port);
  if (inode == 0) return 0;
  std::map<pid_t, pid_t> holders;  // pid -> parent
  for (const ProcessInfo& info : processes())
    if (holds_socket(info.pid, inode)) holders[info.pid] = info.parent;
  for (const auto& [pid, parent] : holders) {
    // A holder that is the parent of another holder is passed over. With 10 (parent 1) and 11
    // (parent 10) both holding the socket, the answer is 11. Should several remain, the map's
    // order gives the lowest pid.
    const bool has_holder_below =
        std::any_of(holders.begin(), holders.end(), [pid = pid](const auto& other) { return other.second == pid; });
    if (!has_holder_below) return pid;
  }
  return 0;
}

}  // namespace campaign
