#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "campaign/campaign_servers.h"
#include "campaign/fault_driver.h"
#include "campaign/run_outcome.h"
#include "campaign/run_plan.h"

namespace campaign {

// What every run of a campaign shares.
struct CampaignSetup {
  const CampaignServers* servers = nullptr;
  ByteCounts connection_bytes[3];  // by ServerKind: forwarded until the tool is logged in
  std::string remote_folder;       // on a file system of its own, filled anew for each run
  std::string stash;               // beside it, for the folder's changes
  std::string local_mount;         // an empty folder where each run's local folder is mounted
  std::string scratch;             // where archives are read back
  std::chrono::milliseconds longest_run{90'000};
  std::chrono::milliseconds server_grace{5'000};
};

struct RunRecord {
  RunOutcome outcome;
  FaultReport fault;
  std::string landed;        // the phase the run was in when the fault was applied
  ByteCounts at_connection;  // forwarded when the connection's record came
};

// Called once the tool has ended, before anything is looked at, with the
// local folder and the run's archive name: where the self-check plants
// what the checks must find.
using AfterTheTool = std::function<void(const std::string& local_folder, const std::string& archive_name)>;

// One backup with one fault, from a fresh folder to the server's 5 s; the
// world is clean again afterwards (leftovers noted, then removed).
RunRecord run_once(const RunPlan& plan, const CampaignSetup& setup, const AfterTheTool& after_the_tool = {});

}  // namespace campaign
