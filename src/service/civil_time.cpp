/*
 * Converts between calendar dates, day counts and seconds in integer arithmetic, and derives ISO
 * weeks from the day counts. days_since_epoch and civil_time_at mirror each other: both work in
 * 400-year eras of 146097 days, with years that start on March 1st, and shift by 719468, the days
 * from 0000-03-01 to 1970-01-01. The era and day steps round down, so dates before 1970 work too.
 */
#include "service/civil_time.h"

namespace remote_backup {

namespace {

constexpr std::int64_t k_seconds_a_day = 86400;

std::int64_t floor_divide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  // C++ division rounds toward zero, so this steps down when the signs differ and a remainder is
  // left. -1 / 86400 gives -1, not 0: the second before the epoch belongs to day -1.
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// 0 for Monday ... 6 for Sunday; 1970-01-01 was a Thursday.
int weekday_from_monday(std::int64_t days) {
  return static_cast<int>(days + 3 - floor_divide(days + 3, 7) * 7);
}

// The Monday that starts ISO week 1 of `year`: the week of January 4th.
std::int64_t first_iso_monday(int year) {
  const std::int64_t january_4 = days_since_epoch(year, 1, 4);
  return january_4 - weekday_from_monday(january_4);
}

}  // namespace

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : k_days[month - 1];
}

bool is_valid_civil_date_time(const CivilDateTime& time) {
  return time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= days_in_month(time.year, time.month) &&
         time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0 &&
         time.second <= 59;
}

// Howard Hinnant's days_from_civil: years counted from March, so the leap
// day ends each 400-year era's year.
std::int64_t days_since_epoch(int year, int month, int day) {
  const std::int64_t shifted_year = month <= 2 ? std::int64_t{year} - 1 : year;
  const std::int64_t era = floor_divide(shifted_year, 400);
  const std::int64_t year_of_era = shifted_year - era * 400;
  // The days before the month, counted from March: April is (153 * 1 + 2) / 5 = 31, May is (153 *
  // 2 + 2) / 5 = 61. January and February are months 10 and 11 of the year before.
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

std::int64_t civil_seconds(const CivilDateTime& time) {
  return days_since_epoch(time.year, time.month, time.day) * k_seconds_a_day + time.hour * 3600 + time.minute * 60 +
         time.second;
}

CivilDateTime civil_time_at(std::int64_t seconds) {
  const std::int64_t days = floor_divide(seconds, k_seconds_a_day);
  const std::int64_t second_of_day = seconds - days * k_seconds_a_day;
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = floor_divide(shifted, 146097);
  const std::int64_t day_of_era = shifted - era * 146097;
  // Takes the leap days out before dividing by 365. On an era's last day, 146096 - 100 + 4 - 1 =
  // 145999 gives year 399; without the last term it would be 400.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Undoes the month formula: day 30 gives 152 / 153 = 0, March, and day 31 gives 157 / 153 = 1,
  // April.
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  CivilDateTime time;
  time.day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  time.month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  time.year = static_cast<int>(year_of_era + era * 400 + (time.month <= 2 ? 1 : 0));
  time.hour = static_cast<int>(second_of_day / 3600);
  time.minute = static_cast<int>(second_of_day / 60 % 60);
  time.second = static_cast<int>(second_of_day % 60);
  return time;
}

IsoWeek iso_week(int year, int month, int day) {
  const std::int64_t days = days_since_epoch(year, month, day);
  int week_year = year;
  if (days >= first_iso_monday(year + 1)) {
    week_year = year + 1;
  } else if (days < first_iso_monday(year)) {
    week_year = year - 1;
  }
  // 2027-01-01 comes before 2027's first ISO Monday, January 4th, so it counts from 2025-12-29:
  // 368 / 7 + 1 = 53.
  return {week_year, static_cast<int>((days - first_iso_monday(week_year)) / 7 + 1)};
}

}  // namespace remote_backup
