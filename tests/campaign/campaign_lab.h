#pragma once

#include <optional>
#include <string>

#include "campaign/campaign_run.h"
#include "campaign/campaign_servers.h"
#include "lab/temporary_directory.h"
#include "lab/tmpfs_mount.h"

namespace campaign {

// The campaign's world: the servers, the remote folder on a file system of
// its own (apart from the servers' /tmp, which a fault fills), the mount
// point of the local folders, a scratch file system where archives are
// read back, and each server kind's bytes until the tool is logged in,
// measured by a run without a fault (which must succeed: otherwise the lab
// itself is broken and the campaign stops).
class CampaignLab {
 public:
  CampaignLab();
  const CampaignSetup& setup() const { return setup_; }
  std::string calibration_line() const;

 private:
  CampaignServers servers_;
  lab::TemporaryDirectory work_;
  std::optional<lab::TmpfsMount> data_;
  std::optional<lab::TmpfsMount> scratch_;
  CampaignSetup setup_;
};

}  // namespace campaign
