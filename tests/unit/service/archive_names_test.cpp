// The tool's file names, matched whole: an archive counts or goes only
// under a name the tool writes, whatever else another account puts in a
// shared folder.

#include "service/archive_names.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

// An empty time means the name must be refused, so one field gives the expected answer of both
// functions under test.
struct NameCase {
  std::string name;
  std::optional<CivilDateTime> time;
};

TEST(ArchiveNames, AnArchiveNameHoldsAValidTime) {
  using T = CivilDateTime;
  // Several refused rows keep the full 29 bytes, so a length check alone would let them through.
  // In backup_2027010_1000000.tar.gz the underscore sits one place early, between two runs of
  // seven digits; the four Arabic-Indic digits take two bytes each and fill the eight bytes of the
  // date. A plus sign or a blank before digits is what strtol would accept.
  const NameCase cases[] = {
      {"backup_20270103_010203.tar.gz", T{2027, 1, 3, 1, 2, 3}},
      {"backup_20280229_235959.tar.gz", T{2028, 2, 29, 23, 59, 59}},
      {"backup_19691231_230000.tar.gz", T{1969, 12, 31, 23, 0, 0}},  // the epoch west of Greenwich
      {"backup_20270229_000000.tar.gz", std::nullopt},               // not a leap year
      {"backup_20271301_000000.tar.gz", std::nullopt},
      {"backup_20270001_000000.tar.gz", std::nullopt},
      {"backup_20270100_000000.tar.gz", std::nullopt},
      {"backup_20270431_000000.tar.gz", std::nullopt},
      {"backup_20270101_240000.tar.gz", std::nullopt},
      {"backup_20270101_006000.tar.gz", std::nullopt},
      {"backup_20270101_000060.tar.gz", std::nullopt},  // no leap second in local time
      {"backup_2027010_1000000.tar.gz", std::nullopt},
      {"backup_20270101-000000.tar.gz", std::nullopt},
      {"backup_20270101_000000.tar.gz.part-abcdef", std::nullopt},
      {".backup_20270101_000000.tar.gz", std::nullopt},
      {"backup_20270101_000000.tar.gz\n", std::nullopt},
      {"backup_20270101_000000.tar", std::nullopt},
      {"backup_20270101_000000.tgz", std::nullopt},
      {"Backup_20270101_000000.tar.gz", std::nullopt},
      {"backup_2027O101_000000.tar.gz", std::nullopt},                          // a letter O
      {"backup_\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa7_000000.tar.gz", std::nullopt},  // Arabic-Indic digits
      {"backup_+2027101_000000.tar.gz", std::nullopt},
      {"backup_ 2027101_000000.tar.gz", std::nullopt},
      {"", std::nullopt},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(archive_name_time(c.name), c.time) << c.name;
    // Derived from the same row, so the yes-or-no answer cannot drift from the parsed one.
    EXPECT_EQ(is_archive_name(c.name), c.time.has_value()) << c.name;
  }
}

TEST(ArchiveNames, ANameForEachTimeReadsBack) {
  // 9999 is the last year that fits four digits, and 2400 is a leap year because 400 divides it.
  for (const CivilDateTime time : {CivilDateTime{2027, 1, 3, 1, 2, 3}, CivilDateTime{1970, 1, 1, 0, 0, 0},
                                   CivilDateTime{9999, 12, 31, 23, 59, 59}, CivilDateTime{2400, 2, 29, 12, 0, 0}}) {
    const std::string name = archive_name_for(time);
    EXPECT_EQ(archive_name_time(name), time) << name;
  }
  // A round trip would still pass if writer and reader changed the format together; this literal
  // pins it, zero padding included.
  EXPECT_EQ(archive_name_for({2027, 1, 3, 1, 2, 3}), "backup_20270103_010203.tar.gz");
}

TEST(ArchiveNames, APartialFileNamesItsArchive) {
  // The suffix must be exactly six ASCII letters or digits. The row with an accented letter has
  // six bytes, so it fails on the characters and not on the length; its literal is split because
  // "ef" would otherwise be read as part of the hex escape. The row with two leading dots drops a
  // suffix letter to keep the length of a valid name.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {".backup_20270103_010203.tar.gz.part-aZ09xY", "backup_20270103_010203.tar.gz"},
      {".backup_20270103_010203.tar.gz.part-abcde", std::nullopt},
      {".backup_20270103_010203.tar.gz.part-abcdefg", std::nullopt},
      {".backup_20270103_010203.tar.gz.part-abc-ef", std::nullopt},
      {".backup_20270103_010203.tar.gz.part-abc\nef", std::nullopt},
      {".backup_20270103_010203.tar.gz.part-ab\xc3\xa9"
       "ef",
       std::nullopt},
      {"backup_20270103_010203.tar.gz.part-abcdef", std::nullopt},
      {".backup_20271303_010203.tar.gz.part-abcdef", std::nullopt},
      {".backup_20270103_010203.tar.gz.tmp-abcdef", std::nullopt},
      {"..backup_20270103_010203.tar.gz.part-abcde", std::nullopt},
  };
  for (const auto& [name, archive] : cases) {
    const std::optional<std::string_view> found = partial_file_archive_name(name);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, archive) << name;
    EXPECT_EQ(is_partial_file_name(name), archive.has_value()) << name;
  }
}

}  // namespace
}  // namespace remote_backup
