#include "campaign/landing_phase.h"

#include <ctime>
#include <sstream>
#include <vector>

namespace campaign {
namespace {

using Milliseconds = std::chrono::milliseconds;

// A record's time stamp ("2026-12-15 02:00:00,412", local time) in
// milliseconds since the epoch; negative when the line starts no record.
long long record_time(const std::string& line) {
  std::tm fields{};
  int milliseconds = 0;
  if (std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d,%3d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                  &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &milliseconds) != 7)
    return -1;
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  fields.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&fields)) * 1000 + milliseconds;
}

// Which phase ends with the record `line`, by its words; -1 for none.
int phase_ended_by(const std::string& line) {
  static const std::vector<std::string> k_words = {
      "Connexion SSH établie", "la création de l'archive|créée avec", "la copie de l'archive|copiée avec",
      "la suppression de l'archive|supprimée avec", "Connexion SSH fermée"};
  for (int phase = 0; phase < static_cast<int>(k_words.size()); ++phase) {
    std::istringstream alternatives(k_words[static_cast<std::size_t>(phase)]);
    std::string words;
    while (std::getline(alternatives, words, '|'))
      if (line.find(words) != std::string::npos) return phase;
  }
  return -1;
}

}  // namespace

std::string phase_at(const std::string& error_output, std::chrono::system_clock::time_point moment,
                     std::optional<std::chrono::system_clock::time_point> removal_began) {
  static const char* const k_phases[] = {"connection", "tar", "download", "removal", "closing", "after the end"};
  const long long at = std::chrono::duration_cast<Milliseconds>(moment.time_since_epoch()).count();
  constexpr int k_removal = 3;
  int reached = removal_began && moment >= *removal_began ? k_removal : 0;
  std::istringstream lines(error_output);
  std::string line;
  while (std::getline(lines, line)) {
    const long long time = record_time(line);
    // A record of the fault's very millisecond is taken as its consequence.
    if (time < 0 || time >= at) continue;
    const int ended = phase_ended_by(line);
    if (ended >= 0 && ended + 1 > reached) reached = ended + 1;
  }
  return k_phases[reached];
}

}  // namespace campaign
