#pragma once

#include <string>

#include "campaign/run_outcome.h"

namespace campaign {

// Reads the archive `path` back: gzip must reach the stream's end, the tar
// stream inside must close with its end-of-archive blocks (tar alone takes
// a stream cut between two members for a whole one), and tar must extract
// it, into a fresh folder under `scratch`, whose tree is the members.
ArchiveReading read_back(const std::string& path, const std::string& scratch);

}  // namespace campaign
