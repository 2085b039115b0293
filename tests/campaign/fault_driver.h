#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "campaign/fault_relay.h"
#include "campaign/folder_changer.h"
#include "campaign/run_plan.h"

namespace campaign {

// The bytes forwarded each way at some moment of a run.
struct ByteCounts {
  std::uint64_t client_to_server = 0;
  std::uint64_t server_to_client = 0;
  std::uint64_t in(Direction direction) const {
    return direction == Direction::client_to_server ? client_to_server : server_to_client;
  }
};

// What a run's fault acts on.
struct FaultTargets {
  FaultRelay* relay = nullptr;
  int tool_pidfd = -1;  // the tool, signalled through a pidfd: never another process with its number
  uid_t account_uid = 0;
  int server_port = 0;
  std::string local_folder;
  std::uint64_t expected_archive = 0;
  ByteCounts connection_bytes;       // forwarded until logged in, measured on this kind of server
  FolderChanger* changer = nullptr;  // folder_changes
};

struct FaultReport {
  bool applied = false;
  std::string detail;  // what was done, or why it was not
  std::chrono::system_clock::time_point at;
  ByteCounts bytes;  // forwarded when it was done
};

// Carries out one fault at its moment during a run. The moments are events
// of the run, never a time from its start: a byte count through the relay
// (the connection, the download), the staging file's size on the server
// (tar), the downloaded file complete (the removal), the removal's record
// (the closing), the latter two with a short random delay. A watcher
// thread looks for these events every millisecond and acts, so that the
// thread that waits for the tool only waits.
class FaultDriver {
 public:
  FaultDriver(const Fault& fault, FaultTargets targets);
  ~FaultDriver();
  FaultDriver(const FaultDriver&) = delete;
  FaultDriver& operator=(const FaultDriver&) = delete;

  void start();
  // The removal's record is out: the closing's event.
  void closing_began();
  void stop();

  bool waits_for_closing() const;
  FaultReport report() const;
  // When the downloaded file was first seen whole: the removal starts then.
  std::optional<std::chrono::system_clock::time_point> download_complete_at() const;

 private:
  void watch();
  void act_at_bytes(Direction direction, std::uint64_t bytes);
  void act_now();
  void act_on_processes();
  void note(bool applied, const std::string& detail, std::chrono::system_clock::time_point at);
  ByteCounts counts() const;

  Fault fault_;
  FaultTargets targets_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_acting_{false};
  std::atomic<bool> closing_began_{false};
  mutable std::mutex mutex_;
  FaultReport report_;
  std::optional<std::chrono::system_clock::time_point> download_complete_at_;
  std::condition_variable wake_;  // the closing's event, or the end
  std::thread watcher_;
};

}  // namespace campaign
