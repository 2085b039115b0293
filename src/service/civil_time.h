#pragma once

#include <compare>
#include <cstdint>

namespace remote_backup {

// A date and time on the proleptic Gregorian calendar, with no time zone: an
// archive's name is already the local time its run started at, so its day,
// ISO week, month and year come straight from it, whatever the daylight
// saving time did.
struct CivilDateTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;

  auto operator<=>(const CivilDateTime&) const = default;
};

// An ISO 8601 week: weeks start on Monday, and week 1 is the one holding
// the year's first Thursday, so 2027-01-01 (a Friday) is in 2026-W53.
struct IsoWeek {
  int year = 1970;  // the week-based year, not always the date's
  int week = 1;     // 1-53

  auto operator<=>(const IsoWeek&) const = default;
};

bool is_leap_year(int year);
int days_in_month(int year, int month);
// Whether every field is in range: month 1-12, the month's days, hour 0-23,
// minute and second 0-59. No leap second: local time from the system clock
// never shows second 60.
bool is_valid_civil_date_time(const CivilDateTime& time);

// Days since 1970-01-01 (negative before it). The fields must be valid.
std::int64_t days_since_epoch(int year, int month, int day);
// Seconds since 1970-01-01 00:00:00 on the same calendar, as if the zone
// were UTC: a scale to compare and add to, not the Unix time of the moment.
std::int64_t civil_seconds(const CivilDateTime& time);
// The civil time `seconds` after 1970-01-01 00:00:00 (the inverse).
CivilDateTime civil_time_at(std::int64_t seconds);

IsoWeek iso_week(int year, int month, int day);

}  // namespace remote_backup
