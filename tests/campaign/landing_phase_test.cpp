// Where a fault landed, read from the time stamps of the records.

#include "campaign/landing_phase.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using Clock = std::chrono::system_clock;

// 2026-12-15 02:00:00 local time, plus `milliseconds`.
Clock::time_point at(int milliseconds) {
  // Members not set here stay 0, so minutes and seconds are zero. tm_year counts from 1900 and
  // tm_mon from 0: 126 and 11 make December 2026.
  std::tm fields{};
  fields.tm_year = 126;
  fields.tm_mon = 11;
  fields.tm_mday = 15;
  fields.tm_hour = 2;
  // Minus one lets mktime work out whether daylight saving applies; a fixed value could move the
  // moment by an hour in some zones.
  fields.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&fields)) + std::chrono::milliseconds(milliseconds);
}

// The records are 100 ms apart, so a moment at a half step lies between two of them. The failed
// creation, with its unstamped second line, still ends the tar phase.
constexpr const char* k_whole_run =
    "2026-12-15 02:00:00,100 - INFO - Nom de l'archive généré : backup_20261215_020000.tar.gz\n"
    "2026-12-15 02:00:00,200 - INFO - Connexion SSH établie avec 127.0.0.1 via clé SSH.\n"
    "2026-12-15 02:00:00,300 - ERROR - Erreur lors de la création de l'archive : tar: a\n"
    "    tar: b\n"
    "2026-12-15 02:00:00,400 - INFO - Archive copiée avec succès vers /b/backup_20261215_020000.tar.gz\n"
    "2026-12-15 02:00:00,500 - INFO - Archive /tmp/backup_20261215_020000.tar.gz supprimée avec succès sur la "
    "machine distante.\n"
    "2026-12-15 02:00:00,600 - INFO - Connexion SSH fermée.\n";

TEST(LandingPhase, IsThePhaseTheRecordsBeforeTheMomentLeadTo) {
  // The archive's name is already logged at ,100, yet the phase stays "connection" until the
  // record at ,200.
  EXPECT_EQ(campaign::phase_at(k_whole_run, at(150), std::nullopt), "connection");
  EXPECT_EQ(campaign::phase_at(k_whole_run, at(250), std::nullopt), "tar");
  EXPECT_EQ(campaign::phase_at(k_whole_run, at(350), std::nullopt), "download");
  EXPECT_EQ(campaign::phase_at(k_whole_run, at(450), std::nullopt), "removal");
  EXPECT_EQ(campaign::phase_at(k_whole_run, at(550), std::nullopt), "closing");
  EXPECT_EQ(campaign::phase_at(k_whole_run, at(650), std::nullopt), "after the end");
}

TEST(LandingPhase, ARecordOfTheSameMillisecondFollowsTheFault) {
  // The moment equals the connection record's stamp, so only a strictly earlier record moves the
  // phase on.
  EXPECT_EQ(campaign::phase_at(k_whole_run, at(200), std::nullopt), "connection");
}

TEST(LandingPhase, TheRemovalStartsOnceTheDownloadIsWhole) {
  // Both moments precede the copy's record at ,400; only the start of the removal at 370 ms tells
  // them apart.
  EXPECT_EQ(campaign::phase_at(k_whole_run, at(380), at(370)), "removal");
  EXPECT_EQ(campaign::phase_at(k_whole_run, at(360), at(370)), "download");
}

}  // namespace
