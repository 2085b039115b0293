#pragma once

#include <cstdint>
#include <string>

#include "campaign/run_plan.h"

namespace campaign {

// Fills the empty folder `folder` as `plan` says: nested, hidden and
// spaced names, random bytes, text, a few zeros, an empty file, an empty
// folder and a link. The same plan makes the same tree.
void make_folder(const std::string& folder, const FolderPlan& plan);

// About what gzip makes of such a folder: random bytes stay, text shrinks
// to a third or so.
std::uint64_t expected_archive_size(const FolderPlan& plan);

// `size` bytes of text or random bytes drawn from `random_seed`.
std::string text_bytes(std::uint64_t size, std::uint64_t random_seed);
std::string random_bytes(std::uint64_t size, std::uint64_t random_seed);

}  // namespace campaign
