/*
 * Draws the plan of a campaign's run from a seed and an index, and puts plans into words. plan_run
 * makes one generator for the run and draws the server, the folder and the fault from it in a
 * fixed order; draw_fault and draw_moment go on with the same generator. A draw added, removed or
 * moved therefore changes the draws after it, and with them the run a seed stands for. Several
 * draws are cast to enumerators or used with name tables, so the order of the enumerators matters
 * as well.
 */
#include "campaign/run_plan.h"

#include <csignal>
#include <cstring>
#include <vector>

#include "campaign/seeded_random.h"

namespace campaign {
namespace {

constexpr std::uint64_t k_smallest_folder = 4 * 1024;

const std::vector<Phase> k_every_phase = {Phase::connection, Phase::tar, Phase::download, Phase::removal,
                                          Phase::closing};

// All three draws are made whatever the phase, and even when `phases` has one entry, so each
// moment is drawn by the same calls. The direction has a meaning in the connection phase only.
Moment draw_moment(SeededRandom& random, const std::vector<Phase>& phases) {
  Moment moment;
  moment.phase = phases[random.below(phases.size())];
  moment.share = random.unit();
  moment.direction = random.chance(0.5) ? Direction::client_to_server : Direction::server_to_client;
  return moment;
}

Fault draw_fault(SeededRandom& random) {
  // none, client_signal, cut, stall, server_process_kill, server_tmp_full,
  // local_disk_full, folder_changes
  static const std::vector<unsigned> k_weights = {8, 22, 20, 8, 18, 8, 8, 8};
  Fault fault;
  // The drawn position is cast straight to a FaultKind, so the weights must stay in the order of
  // its enumerators. They add up to 100: 22 stands for client signals, 20 for cuts.
  fault.kind = static_cast<FaultKind>(random.weighted(k_weights));
  switch (fault.kind) {
    case FaultKind::client_signal: {
      static const std::vector<int> k_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL};
      fault.signal_number = k_signals[random.below(k_signals.size())];
      fault.moment = draw_moment(random, k_every_phase);
      break;
    }
    case FaultKind::cut:
      fault.cut_style = random.chance(0.5) ? CutStyle::reset : CutStyle::fin;
      fault.moment = draw_moment(random, k_every_phase);
      break;
    case FaultKind::stall:
      fault.moment = draw_moment(random, k_every_phase);
      break;
    case FaultKind::server_process_kill:
      // 0, 1 and 2 are tar, gzip and the session server. The target comes first because the choice
      // of phases below depends on it.
      fault.target = static_cast<ServerProcess>(random.below(3));
      fault.signal_number = random.chance(0.5) ? SIGKILL : SIGTERM;
      // tar and gzip live in the tar phase only.
      fault.moment = draw_moment(
          random, fault.target == ServerProcess::session_server ? k_every_phase : std::vector<Phase>{Phase::tar});
      break;
    case FaultKind::server_tmp_full:
    case FaultKind::local_disk_full:
      // The room reaches up to 1.3 times the archive's expected size, so a part of these runs has
      // room enough: a draw of 0.5 gives 0.65, one of 0.9 gives 1.17.
      fault.room = random.unit() * 1.3;
      break;
    // No fault and a changing folder need no further draw; their other fields keep the defaults.
    default:
      break;
  }
  return fault;
}

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGKILL:
      return "SIGKILL";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

std::string percent(double share) {
  // The cast cuts the fraction off: 0.369 reads "36%". A room above 1 reads above 100%, as 1.17
  // does with "117%" or just below.
  return std::to_string(static_cast<int>(share * 100)) + "%";
}

std::string describe(const Moment& moment) {
  std::string text = "in the " + describe(moment.phase) + " at " + percent(moment.share);
  if (moment.phase == Phase::connection) text += " " + describe(moment.direction);
  // The download is measured by the archive's bytes from the server, so this direction is fixed
  // and the drawn one is not shown.
  if (moment.phase == Phase::download) text += " " + describe(Direction::server_to_client);
  return text;
}

}  // namespace

RunPlan plan_run(std::uint64_t seed, std::uint64_t index, std::uint64_t largest_folder) {
  // The generator is made anew from the seed and the index, so a run can be planned alone, without
  // planning those before it.
  SeededRandom random(run_seed(seed, index));
  RunPlan plan;
  plan.index = index;
  plan.server = static_cast<ServerKind>(random.below(3));
  // The upper bound is raised to the smallest size when needed, which keeps the range in order: a
  // largest_folder of 1000 gives 4096 for both ends.
  plan.folder.bytes = random.log_uniform(k_smallest_folder, std::max(largest_folder, k_smallest_folder));
  // below(101) leaves 100 within reach, so a folder can be all text.
  plan.folder.text_percent = static_cast<unsigned>(random.below(101));
  plan.folder.files = static_cast<unsigned>(random.between(1, 40));
  plan.folder.seed = random.next();
  // The number of draws here depends on the fault's kind. Coming last, it cannot shift the draws
  // of the server or the folder.
  plan.fault = draw_fault(random);
  return plan;
}

bool has_moment(const Fault& fault) {
  // These are the kinds for which draw_fault draws a moment; the others keep the default one,
  // which means nothing. A new kind with a moment must be added here, in draw_fault and in
  // describe.
  return fault.kind == FaultKind::client_signal || fault.kind == FaultKind::cut || fault.kind == FaultKind::stall ||
         fault.kind == FaultKind::server_process_kill;
}

bool needs_short_link_check(const RunPlan& plan) {
  return plan.fault.kind == FaultKind::stall;
}

std::string describe(ServerKind server) {
  switch (server) {
    case ServerKind::openssh:
      return "openssh";
    case ServerKind::one_session:
      return "one-session";
    default:
      return "dropbear";
  }
}

std::string describe(Phase phase) {
  // Indexed by the enumerator's value, so the names must follow the order of Phase.
  static const char* const k_names[] = {"connection", "tar", "download", "removal", "closing"};
  return k_names[static_cast<int>(phase)];
}

std::string describe(Direction direction) {
  return direction == Direction::client_to_server ? "c>s" : "s>c";
}

// The signal, the cut's style and the process killed are part of the name, so a summary counts
// "client SIGINT" and "client SIGKILL" apart.
std::string fault_kind_name(const Fault& fault) {
  switch (fault.kind) {
    case FaultKind::none:
      return "none";
    case FaultKind::client_signal:
      return "client " + signal_name(fault.signal_number);
    case FaultKind::cut:
      return fault.cut_style == CutStyle::reset ? "cut RST" : "cut FIN";
    case FaultKind::stall:
      return "stall";
    case FaultKind::server_process_kill: {
      // In the order of ServerProcess, whose value is the index.
      static const char* const k_targets[] = {"tar", "gzip", "session server"};
      return k_targets[static_cast<int>(fault.target)] + std::string(" ") + signal_name(fault.signal_number);
    }
    case FaultKind::server_tmp_full:
      return "server /tmp full";
    case FaultKind::local_disk_full:
      return "local disk full";
    default:
      return "folder changes";
  }
}

// Adds to the kind's name either the moment or the room left, as in "session server SIGKILL in the
// download at 25% s>c".
std::string describe(const Fault& fault) {
  std::string text = fault_kind_name(fault);
  switch (fault.kind) {
    case FaultKind::client_signal:
    case FaultKind::server_process_kill:
    case FaultKind::cut:
    case FaultKind::stall:
      return text + " " + describe(fault.moment);
    case FaultKind::server_tmp_full:
    case FaultKind::local_disk_full:
      return text + " (room " + percent(fault.room) + " of the archive)";
    default:
      return text;
  }
}

std::string describe(const FolderPlan& folder) {
  return std::to_string(folder.bytes) + " B in " + std::to_string(folder.files) + " files, " +
         std::to_string(folder.text_percent) + "% text";
}

}  // namespace campaign
