// A fault campaign: RUNS backups against the lab's servers, each with one
// fault drawn from a seeded table (a signal to the tool, the connection cut
// or stalled after a random byte count, the server's tar, gzip or session
// server killed, the server's /tmp or the local disk full, the folder
// changing under tar, or none) at a moment of any phase, with the
// invariants of run_checks.h checked after every run. One line per run,
// one per violation, then a summary; exits 1 when there was a violation.
//
//   fault_campaign RUNS SEED [--only N | --from N] [--largest BYTES] [--records]
//   fault_campaign --self-check
//
// Run it in a world of its own (tests/lab/own_world.sh): it mounts file
// systems, resizes /tmp and watches every process it can see.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "campaign/campaign_lab.h"
#include "campaign/campaign_report.h"
#include "campaign/run_checks.h"
#include "campaign/self_check.h"

namespace {

struct Options {
  std::uint64_t runs = 0;
  std::uint64_t seed = 0;
  std::optional<std::uint64_t> only;
  std::uint64_t from = 0;  // the runs from this one on: a share of a sample
  std::uint64_t largest = std::uint64_t{40} << 20;
  bool self_check = false;
  bool records = false;  // every run's records, not only those of runs with a violation
};

// Whether this process runs in a world of tests/lab/own_world.sh, whose
// first process is its shell: the campaign resizes /tmp and mounts file
// systems, which must never happen to the machine's own.
bool in_a_world_of_its_own() {
  std::ifstream first("/proc/1/cmdline", std::ios::binary);
  const std::string command_line((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
  return command_line.find(std::string("\0own-world\0", 11)) != std::string::npos;
}

[[noreturn]] void usage() {
  std::cerr << "usage: fault_campaign RUNS SEED [--only N | --from N] [--largest BYTES] [--records]\n"
               "       fault_campaign --self-check\n";
  std::exit(2);
}

std::uint64_t number(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') usage();
  return value;
}

Options read_options(int argc, char* argv[]) {
  Options options;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--self-check") {
      options.self_check = true;
    } else if (word == "--records") {
      options.records = true;
    } else if (word == "--only" && i + 1 < argc) {
      options.only = number(argv[++i]);
    } else if (word == "--from" && i + 1 < argc) {
      options.from = number(argv[++i]);
    } else if (word == "--largest" && i + 1 < argc) {
      options.largest = number(argv[++i]);
    } else {
      words.push_back(word);
    }
  }
  if (options.self_check) return options;
  if (words.size() != 2) usage();
  options.runs = number(words[0].c_str());
  options.seed = number(words[1].c_str());
  return options;
}

}  // namespace

int main(int argc, char* argv[]) {
  const Options options = read_options(argc, argv);
  if (!in_a_world_of_its_own()) {
    std::cerr << "fault_campaign: run it in a world of its own: tests/lab/own_world.sh " << argv[0] << " ...\n";
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  campaign::CampaignLab lab;
  if (options.self_check) return campaign::run_self_check(lab.setup()) ? 0 : 1;

  std::cout << lab.calibration_line() << "\n"
            << "replay one run: scripts/fault-campaign " << options.runs << " " << options.seed
            << " --only N --largest " << options.largest << "\n"
            << std::flush;
  campaign::CampaignTally tally;
  const std::uint64_t first = options.only.value_or(options.from);
  const std::uint64_t last = options.only ? *options.only + 1 : options.runs;
  for (std::uint64_t index = first; index < last; ++index) {
    const campaign::RunPlan plan = campaign::plan_run(options.seed, index, options.largest);
    const campaign::RunRecord record = campaign::run_once(plan, lab.setup());
    const auto violations = campaign::check_run(record.outcome, lab.setup().longest_run);
    std::cout << campaign::run_line(plan, record) << "\n";
    for (const campaign::Violation& violation : violations)
      std::cout << "  VIOLATION run " << index << " " << violation.kind << ": " << violation.detail << "\n";
    if (!violations.empty() || options.records) std::cout << "  records:\n" << record.outcome.error_output;
    std::cout << std::flush;
    tally.add(plan, record, violations);
  }
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::cout << tally.summary(options.seed, took) << "\n";
  return tally.violations() == 0 ? 0 : 1;
}
