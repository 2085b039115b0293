#include "campaign/server_leftovers.h"

#include <csignal>
#include <filesystem>
#include <thread>

namespace campaign {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> staging_files() {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator entry("/tmp", error), end; !error && entry != end; entry.increment(error))
    if (entry->path().filename().string().starts_with("backup_")) found.push_back(entry->path().string());
  return found;
}

std::vector<ProcessInfo> running_processes_of(uid_t account) {
  std::vector<ProcessInfo> list = processes_of(account);
  std::erase_if(list, [](const ProcessInfo& info) { return info.state == 'Z'; });
  return list;
}

ServerLeftovers leftovers_at(Clock::time_point deadline, uid_t account) {
  for (;;) {
    ServerLeftovers left{staging_files(), running_processes_of(account)};
    if ((left.staging_files.empty() && left.processes.empty()) || Clock::now() >= deadline) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void clear_server(const ServerLeftovers& left, uid_t account) {
  for (const std::string& path : left.staging_files) fs::remove(path);
  for (const ProcessInfo& info : left.processes) ::kill(info.pid, SIGKILL);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (!running_processes_of(account).empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A process killed above may have left its file after the first pass.
  for (const std::string& path : staging_files()) fs::remove(path);
}

}  // namespace campaign
