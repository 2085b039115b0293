#pragma once

#include <cstdint>
#include <string>

namespace campaign {

enum class ServerKind { openssh, one_session, dropbear };
enum class Direction { client_to_server, server_to_client };

// The phases of a run, in order. A fault's moment is drawn in one of them.
enum class Phase { connection, tar, download, removal, closing };

enum class FaultKind {
  none,
  client_signal,        // a signal to the tool
  cut,                  // the connection closed by a reset or a FIN
  stall,                // the link stops forwarding, both sockets kept open
  server_process_kill,  // the server's tar, gzip or the session's SSH server killed
  server_tmp_full,      // the server's /tmp holds less than the archive needs
  local_disk_full,      // the local folder's file system holds less than the archive
  folder_changes,       // files of the folder replaced, added and removed while tar reads it
};

enum class CutStyle { reset, fin };
enum class ServerProcess { tar, gzip, session_server };

// Where in a phase a fault lands, as `share` of the phase's measure: in
// the connection, of the bytes moved in `direction` until the tool is
// logged in; in tar, of the archive's expected size, by the staging file;
// in the download, of the archive's bytes from the server; in the removal
// and the closing, of a delay (10 ms, 1 ms) from the event that starts them.
struct Moment {
  Phase phase = Phase::connection;
  double share = 0;
  Direction direction = Direction::client_to_server;
};

struct Fault {
  FaultKind kind = FaultKind::none;
  Moment moment;
  int signal_number = 0;  // client_signal, server_process_kill
  CutStyle cut_style = CutStyle::reset;
  ServerProcess target = ServerProcess::tar;
  // server_tmp_full, local_disk_full: the room left, as a share of the
  // archive's expected size (above 1: room enough).
  double room = 0;
};

// The remote folder: its size, how much of it is text (the rest random
// bytes, a little zeros), how many files, and the seed of their contents.
struct FolderPlan {
  std::uint64_t bytes = 0;
  unsigned text_percent = 0;
  unsigned files = 0;
  std::uint64_t seed = 0;
};

struct RunPlan {
  std::uint64_t index = 0;
  ServerKind server = ServerKind::openssh;
  FolderPlan folder;
  Fault fault;
};

// The run `index` of the campaign `seed`: the same on every machine. The
// folder's size is drawn up to `largest_folder` bytes.
RunPlan plan_run(std::uint64_t seed, std::uint64_t index, std::uint64_t largest_folder);

// Whether the fault happens at a moment of the run (the others are set up
// before it starts).
bool has_moment(const Fault& fault);

// Whether the run needs the tool built with the short dead-link check (a
// stall would otherwise take 40 s to be declared dead).
bool needs_short_link_check(const RunPlan& plan);

std::string describe(ServerKind server);
std::string describe(Phase phase);
std::string describe(Direction direction);
std::string describe(const Fault& fault);
std::string describe(const FolderPlan& folder);
// A short name of the fault's kind, for the summary's counts.
std::string fault_kind_name(const Fault& fault);

}  // namespace campaign
