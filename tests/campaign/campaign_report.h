#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "campaign/campaign_run.h"
#include "campaign/run_checks.h"
#include "campaign/run_plan.h"

namespace campaign {

// The line a run gets, whatever its verdict.
std::string run_line(const RunPlan& plan, const RunRecord& record);

// Counts over the runs, for the summary line.
class CampaignTally {
 public:
  void add(const RunPlan& plan, const RunRecord& record, const std::vector<Violation>& violations);
  std::size_t violations() const { return violations_; }
  std::string summary(std::uint64_t seed, std::chrono::seconds took) const;

 private:
  std::size_t runs_ = 0;
  std::size_t violations_ = 0;
  std::size_t faults_planned_ = 0;
  std::size_t faults_applied_ = 0;
  std::map<std::string, std::size_t> by_kind_;
  std::map<std::string, std::size_t> landed_;
  std::map<std::string, std::size_t> endings_;
};

}  // namespace campaign
