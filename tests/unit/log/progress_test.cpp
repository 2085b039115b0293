/*
 * Compares the French progress texts with exact strings, for amounts, durations and the two status
 * lines built from them.
 */
#include "log/progress.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

TEST(ProgressText, SizesInBinaryUnitsWithADecimalComma) {
  EXPECT_EQ(format_size(0), "0 o");
  EXPECT_EQ(format_size(1023), "1023 o");
  EXPECT_EQ(format_size(1024), "1,0 Kio");
  EXPECT_EQ(format_size(1536), "1,5 Kio");
  EXPECT_EQ(format_size(10u << 20), "10,0 Mio");
  EXPECT_EQ(format_size(3ull << 30), "3,0 Gio");
  EXPECT_EQ(format_size(5ull << 40), "5,0 Tio");
}

TEST(ProgressText, DurationsInMinutesOrHours) {
  // Fractions are cut, not rounded.
  EXPECT_EQ(format_duration(Elapsed(5.9)), "0:05");
  EXPECT_EQ(format_duration(Elapsed(754)), "12:34");
  // 3723 = 3600 + 2 * 60 + 3.
  EXPECT_EQ(format_duration(Elapsed(3723)), "1:02:03");
}

TEST(ProgressText, TransferShowsAmountShareRateAndTimeLeft) {
  // With no time elapsed there is no rate to divide by, so rate and time left are omitted.
  EXPECT_EQ(format_transfer_status(0, 100, Elapsed(0)), "Téléchargement : 0 o / 100 o (0 %)");
  // 512 Kio in one second leaves 512 Kio, one more second.
  EXPECT_EQ(format_transfer_status(512 << 10, 1 << 20, Elapsed(1)),
            "Téléchargement : 512,0 Kio / 1,0 Mio (50 %) – 512,0 Kio/s – reste 0:01");
  // An empty file counts as complete.
  EXPECT_EQ(format_transfer_status(0, 0, Elapsed(0)), "Téléchargement : 0 o / 0 o (100 %)");
}

TEST(ProgressText, WaitShowsTimeSpent) {
  EXPECT_EQ(format_wait_status("Création de l'archive sur la machine distante", Elapsed(65)),
            "Création de l'archive sur la machine distante… 1:05");
}

}  // namespace
}  // namespace remote_backup
