/*
 * Checks calendar arithmetic on plain numbers: ISO week numbering, the validity of dates and
 * times, and the conversion between civil time and seconds since 1970. Fixed tables cover the week
 * and validity rules, chosen around year ends and leap days. The conversions are checked against
 * known values first, then by a round trip over each day of four centuries, which also ties them
 * to the validity check.
 */
#include "service/civil_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace remote_backup {
namespace {

// The week carries its own year, which can differ from the date's: 2024-12-30 is in week 1 of
// 2025.
struct IsoWeekCase {
  int year, month, day;
  IsoWeek week;
};

// An ISO week belongs to the year that holds its Thursday. Sunday 2023-01-01 has its Thursday on
// 2022-12-29, hence week 52 of 2022; Monday 1969-12-29 has it on 1970-01-01, hence week 1 of 1970.
TEST(CivilTime, IsoWeeksAcrossYearBoundaries) {
  const IsoWeekCase cases[] = {
      {2026, 12, 28, {2026, 53}},  // Monday of a 53-week year's last week
      {2026, 12, 31, {2026, 53}},  // Thursday: the week is 2026's
      {2027, 1, 1, {2026, 53}},    // Friday of the same week
      {2027, 1, 3, {2026, 53}},    // its Sunday
      {2027, 1, 4, {2027, 1}},     // Monday: week 1 of 2027
      {2024, 12, 30, {2025, 1}},   // Monday of 2025-W01, still in 2024
      {2025, 12, 29, {2026, 1}},   // Monday of 2026-W01
      {2021, 1, 3, {2020, 53}},   {2020, 12, 31, {2020, 53}}, {2023, 1, 1, {2022, 52}},  // a Sunday
      {2023, 1, 2, {2023, 1}},    {2000, 2, 29, {2000, 9}},   {1970, 1, 1, {1970, 1}},   // a Thursday
      {1969, 12, 29, {1970, 1}},
  };
  for (const IsoWeekCase& c : cases) {
    const IsoWeek week = iso_week(c.year, c.month, c.day);
    EXPECT_EQ(week.year, c.week.year) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(week.week, c.week.week) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(CivilTime, ValidDatesAndTimes) {
  struct Case {
    CivilDateTime time;
    bool valid;
  };
  // 2000 is a leap year because 400 divides it; 1900 is not, being divisible by 100 only.
  const Case cases[] = {
      {{2027, 1, 3, 1, 2, 3}, true},      {{2028, 2, 29, 0, 0, 0}, true},  {{2027, 2, 29, 0, 0, 0}, false},
      {{2000, 2, 29, 0, 0, 0}, true},     {{1900, 2, 29, 0, 0, 0}, false}, {{2027, 4, 31, 0, 0, 0}, false},
      {{2027, 12, 31, 23, 59, 59}, true}, {{2027, 13, 1, 0, 0, 0}, false}, {{2027, 0, 1, 0, 0, 0}, false},
      {{2027, 1, 0, 0, 0, 0}, false},     {{2027, 1, 1, 24, 0, 0}, false}, {{2027, 1, 1, 0, 60, 0}, false},
      {{2027, 1, 1, 0, 0, 60}, false},  // no leap second in local time from the system clock
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_civil_date_time(c.time), c.valid)
        << c.time.year << "-" << c.time.month << "-" << c.time.day << " " << c.time.hour << ":" << c.time.minute << ":"
        << c.time.second;
}

TEST(CivilTime, SecondsAndBackAgreeOverFourCenturies) {
  // Known values come first: a round trip alone would not notice an offset shared by both
  // directions.
  EXPECT_EQ(days_since_epoch(1970, 1, 1), 0);
  EXPECT_EQ(days_since_epoch(2000, 3, 1), 11017);
  EXPECT_EQ(days_since_epoch(1969, 12, 31), -1);
  EXPECT_EQ(civil_seconds({2027, 1, 3, 1, 0, 0}), 1798938000);
  // 3723 seconds is 01:02:03. Days before 1970 give negative totals, so the division into days
  // must round down: day -1 gives -82677, which is 1969-12-31 01:02:03. The assertions stop at the
  // first wrong day instead of reporting up to 146097 of them.
  for (std::int64_t day = days_since_epoch(1800, 1, 1); day < days_since_epoch(2200, 1, 1); day += 1) {
    const CivilDateTime time = civil_time_at(day * 86400 + 3723);
    ASSERT_TRUE(is_valid_civil_date_time(time)) << day;
    ASSERT_EQ(days_since_epoch(time.year, time.month, time.day), day);
    ASSERT_EQ(civil_seconds(time), day * 86400 + 3723);
  }
  EXPECT_EQ(civil_time_at(-1), (CivilDateTime{1969, 12, 31, 23, 59, 59}));
}

}  // namespace
}  // namespace remote_backup
