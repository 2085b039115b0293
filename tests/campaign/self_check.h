#pragma once

#include "campaign/campaign_run.h"

namespace campaign {

// Shows that each invariant's check fires: real runs in which something
// is planted once the tool has ended (a staging file and a process of the
// account on the server, a damaged, altered or loose archive, a partial
// file, a second archive), a run stopped at a lowered time limit, and
// records a run never wrote (one without a reason, a stray line). Prints
// a line per case; true when every check fired, and a run with nothing
// planted passed.
bool run_self_check(const CampaignSetup& setup);

}  // namespace campaign
