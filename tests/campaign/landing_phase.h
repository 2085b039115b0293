#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace campaign {

// The phase a run was in at `moment`, read from the time stamps of its
// records: before the connection's record, "connection"; then "tar" until
// the creation's record, "download" until the copy's, "removal" until the
// removal's, "closing" until the closing record, "after the end" past it.
// The removal starts as the download has the whole file (`removal_began`,
// when known), before the copy's record, which waits for the local disk.
std::string phase_at(const std::string& error_output, std::chrono::system_clock::time_point moment,
                     std::optional<std::chrono::system_clock::time_point> removal_began);

}  // namespace campaign
