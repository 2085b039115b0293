/*
 * Waits for a fault's moment and carries it out. start() arms a connection fault at once; for the
 * other phases watch() polls the staging archive and the partial download until the moment comes,
 * then calls act_now() or act_at_bytes(). Cuts and stalls are left to the relay, and stop()
 * fetches their result from it; signals go through act_on_processes(), which reports through
 * note(). The mutex guards the report and the download's time, and started_acting_ keeps the fault
 * from being launched twice.
 */
#include "campaign/fault_driver.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "campaign/process_table.h"
#include "campaign/run_checks.h"
#include "campaign/server_leftovers.h"

namespace campaign {
namespace fs = std::filesystem;

namespace {

struct FileState {
  bool exists = false;
  std::uint64_t size = 0;
};

// The staging archive in the server's /tmp (its mktemp sibling aside).
FileState staging_archive() {
  for (const std::string& path : staging_files()) {
    struct stat status {};
    // A file removed between the listing and lstat is passed over, as if it had not been listed.
    if (is_archive_name(fs::path(path).filename().string()) && ::lstat(path.c_str(), &status) == 0)
      return {true, static_cast<std::uint64_t>(status.st_size)};
  }
  return {};
}

// The tool's hidden file that becomes the archive once complete.
FileState partial_file(const std::string& local_folder) {
  std::error_code error;
  // Errors end the loop instead of throwing: an exception leaving the watcher thread would end the
  // whole program.
  for (fs::directory_iterator entry(local_folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    struct stat status {};
    if (name.starts_with(".backup_") && name.find(".part-") != std::string::npos &&
        ::lstat(entry->path().c_str(), &status) == 0)
      return {true, static_cast<std::uint64_t>(status.st_size)};
  }
  return {};
}

bool packing(uid_t account) {
  for (const ProcessInfo& info : processes_of(account))
    if (info.command == "tar" || info.command == "gzip") return true;
  return false;
}

bool acts_on_the_link(const Fault& fault) {
  return fault.kind == FaultKind::cut || fault.kind == FaultKind::stall;
}

// Meant for faults that pass acts_on_the_link(): any kind but a stall is taken for a cut.
LinkAction link_action(const Fault& fault) {
  if (fault.kind == FaultKind::stall) return LinkAction::stall;
  return fault.cut_style == CutStyle::reset ? LinkAction::reset : LinkAction::fin;
}

std::uint64_t share_of(double share, std::uint64_t whole) {
  return static_cast<std::uint64_t>(share * static_cast<double>(whole));
}

std::chrono::microseconds share_of(double share, std::chrono::milliseconds whole) {
  // Counted in microseconds so that short delays keep their fraction: 0.5 of 1 ms is 500 µs, where
  // whole milliseconds would give 0.
  return std::chrono::microseconds(static_cast<std::int64_t>(share * 1000.0 * static_cast<double>(whole.count())));
}

}  // namespace

FaultDriver::FaultDriver(const Fault& fault, FaultTargets targets) : fault_(fault), targets_(std::move(targets)) {}

FaultDriver::~FaultDriver() {
  // Often a second call, after run_once()'s own: the watcher is then no longer joinable, and the
  // changer is simply told to stop again.
  stop();
}

bool FaultDriver::waits_for_closing() const {
  return has_moment(fault_) && fault_.moment.phase == Phase::closing;
}

void FaultDriver::start() {
  if (targets_.changer) targets_.changer->start();
  if (has_moment(fault_) && fault_.moment.phase == Phase::connection)
    act_at_bytes(fault_.moment.direction,
                 share_of(fault_.moment.share, targets_.connection_bytes.in(fault_.moment.direction)));
  watcher_ = std::thread([this] { watch(); });
}

void FaultDriver::closing_began() {
  {
    // The flag is atomic, yet set under the mutex: otherwise the watcher could test its condition,
    // miss the notification and sleep out its wait.
    const std::lock_guard lock(mutex_);
    closing_began_ = true;
  }
  wake_.notify_all();
}

void FaultDriver::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined with the mutex free, because the watcher takes it in every round.
  if (watcher_.joinable()) watcher_.join();
  if (targets_.changer) targets_.changer->stop();
  if (!acts_on_the_link(fault_)) return;
  const FaultRelay::Acted acted = targets_.relay->acted();
  const std::lock_guard lock(mutex_);
  if (acted.done) {
    report_ = {
        true,
        "at " + std::to_string(acted.client_to_server) + " B c>s, " + std::to_string(acted.server_to_client) + " B s>c",
        acted.at,
        {acted.client_to_server, acted.server_to_client}};
  } else if (report_.detail.empty()) {
    // Tells a relay that was armed but never reached its byte count from one that was never armed.
    report_.detail = started_acting_ ? "the connection ended first" : "its moment never came";
  }
}

FaultReport FaultDriver::report() const {
  const std::lock_guard lock(mutex_);
  FaultReport report = report_;
  // For signal faults that never fired, which stop() leaves without a detail; only the returned
  // copy is filled in.
  if (!report.applied && report.detail.empty() && has_moment(fault_)) report.detail = "its moment never came";
  return report;
}

std::optional<std::chrono::system_clock::time_point> FaultDriver::download_complete_at() const {
  const std::lock_guard lock(mutex_);
  return download_complete_at_;
}

ByteCounts FaultDriver::counts() const {
  return {targets_.relay->forwarded(Direction::client_to_server),
          targets_.relay->forwarded(Direction::server_to_client)};
}

void FaultDriver::act_at_bytes(Direction direction, std::uint64_t bytes) {
  started_acting_ = true;
  if (acts_on_the_link(fault_)) {
    targets_.relay->arm(direction, bytes, link_action(fault_));
  } else {
    targets_.relay->arm(direction, bytes, LinkAction::call, [this] { act_on_processes(); });
  }
}

void FaultDriver::act_now() {
  started_acting_ = true;
  if (acts_on_the_link(fault_)) {
    // A count of 0 is met whatever has been forwarded so far.
    targets_.relay->arm(Direction::client_to_server, 0, link_action(fault_));
  } else {
    act_on_processes();
  }
}

void FaultDriver::note(bool applied, const std::string& detail, std::chrono::system_clock::time_point at) {
  const ByteCounts now = counts();
  const std::lock_guard lock(mutex_);
  report_ = {applied, detail, at, now};
}

void FaultDriver::act_on_processes() {
  // Taken before the signal: what the signal causes comes after it.
  auto at = std::chrono::system_clock::now();
  if (fault_.kind == FaultKind::client_signal) {
    const bool sent = ::syscall(SYS_pidfd_send_signal, targets_.tool_pidfd, fault_.signal_number, nullptr, 0) == 0;
    note(sent, sent ? "sent" : "the tool had ended", at);
    return;
  }
  if (fault_.target == ServerProcess::session_server) {
    // The connection's server process may not be forked yet at the first bytes.
    pid_t server = 0;
    for (int tries = 0; tries < 200 && server == 0 && targets_.relay->connection_open(); ++tries) {
      server = connection_server(targets_.server_port, targets_.relay->server_side_port());
      if (server == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken again because the search above may have slept up to 200 times 1 ms; the moment must
    // sit just before the kill.
    at = std::chrono::system_clock::now();
    // The test for 0 matters: kill(0, ...) would signal the campaign's own process group.
    const bool killed = server != 0 && ::kill(server, fault_.signal_number) == 0;
    note(killed, killed ? "pid " + std::to_string(server) : "no server process held the connection", at);
    return;
  }
  const std::string name = fault_.target == ServerProcess::tar ? "tar" : "gzip";
  std::string killed;
  const std::vector<ProcessInfo> account_processes = processes_of(targets_.account_uid);
  at = std::chrono::system_clock::now();
  for (const ProcessInfo& info : account_processes)
    if (info.command == name && ::kill(info.pid, fault_.signal_number) == 0)
      killed += (killed.empty() ? "pid " : ", ") + std::to_string(info.pid);
  note(!killed.empty(), killed.empty() ? "no " + name + " running" : killed, at);
}

void FaultDriver::watch() {
  const Phase phase = fault_.moment.phase;
  // The process table is read only for the faults that need to know when packing ends.
  const bool watching_packing = (has_moment(fault_) && phase == Phase::tar) || targets_.changer != nullptr;
  bool packing_seen = false;
  bool part_seen = false;
  bool download_complete = false;
  std::uint64_t archive_size = targets_.expected_archive;
  while (!stopping_) {
    const FileState staging = staging_archive();
    const FileState part = partial_file(targets_.local_folder);
    const bool packing_now = watching_packing && staging.exists && packing(targets_.account_uid);
    // Packing is over once the download has begun, or once tar and gzip were seen in an earlier
    // round and are gone now.
    const bool packed = part.exists || (packing_seen && !packing_now);
    packing_seen = packing_seen || packing_now;
    if (part.exists && !part_seen) {
      part_seen = true;
      // The staging file's real size replaces the estimate; if that file is already gone, the
      // estimate stays.
      if (staging.exists) archive_size = staging.size;
    }
    {
      const std::lock_guard lock(mutex_);
      // A partial file that was seen and has vanished counts as complete, as does one that reached
      // archive_size: of 5,000 bytes, 4,999 is not enough.
      if (part_seen && !download_complete && (!part.exists || part.size >= archive_size)) {
        download_complete = true;
        download_complete_at_ = std::chrono::system_clock::now();
      }
    }
    if (targets_.changer && packed) targets_.changer->stop();
    if (has_moment(fault_) && !started_acting_) {
      if (phase == Phase::tar && staging.exists &&
          (staging.size >= share_of(fault_.moment.share, targets_.expected_archive) || packed)) {
        act_now();
      } else if (phase == Phase::download && part_seen) {
        // The relay counts from the connection's start, so the share is added to what has already
        // passed: 20,000 bytes plus 0.25 of 8,000 arms it at 22,000.
        act_at_bytes(Direction::server_to_client,
                     counts().server_to_client + share_of(fault_.moment.share, archive_size));
      } else if ((phase == Phase::removal && download_complete) || (phase == Phase::closing && closing_began_)) {
        const auto longest = std::chrono::milliseconds(phase == Phase::removal ? 10 : 1);
        std::this_thread::sleep_for(share_of(fault_.moment.share, longest));
        act_now();
      }
    }
    std::unique_lock lock(mutex_);
    // closing_began_ stays true, so without the test of started_acting_ each later wait would
    // return at once and the loop would spin.
    wake_.wait_for(lock, std::chrono::milliseconds(1),
                   [&] { return stopping_ || (closing_began_ && phase == Phase::closing && !started_acting_); });
  }
}

}  // namespace campaign
