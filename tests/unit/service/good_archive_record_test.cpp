// The instance's record of good archives: read as an older package wrote
// it, updated after a good run, and what counts as good with no record.

#include "service/good_archive_record.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

// The three names differ only in the day, so their text order, which std::set follows, is also
// their order in time. The record texts expected below rely on it.
const std::string k_first = "backup_20270101_010000.tar.gz";
const std::string k_second = "backup_20270102_010000.tar.gz";
const std::string k_third = "backup_20270103_010000.tar.gz";

TEST(GoodArchiveRecord, OnlyWholeArchiveNamesAreRead) {
  // A line counts only if it is an archive name as a whole: a carriage return, a blank, a # or a
  // path before or after it drops that line and no other. The NUL row has a NUL in place of a
  // digit and keeps the length of a name; reading goes on after it and finds the third name. Its
  // literal is split because the zeros would otherwise join the octal escape.
  const std::pair<std::string, std::set<std::string>> cases[] = {
      {"", {}},
      {k_first + "\n" + k_second + "\n", {k_first, k_second}},
      {k_second + "\n" + k_first, {k_first, k_second}},  // no final line feed, any order
      {k_first + "\n" + k_first + "\n", {k_first}},
      {k_first + "\r\n" + k_second + "\n", {k_second}},
      {"\n\n " + k_first + "\n" + k_first + " \n#" + k_second + "\n", {}},
      {"backup_20271301_010000.tar.gz\n../" + k_first + "\n/tmp/" + k_second + "\n", {}},
      {std::string("backup_20270101_01\0"
                   "000.tar.gz\n",
                   30) +
           k_third,
       {k_third}},
  };
  for (const auto& [text, names] : cases) EXPECT_EQ(read_good_archive_record(text), names) << text;
}

TEST(GoodArchiveRecord, WithNoRecordEveryArchivePresentIsGood) {
  const std::vector<std::string> present = {k_first, k_second, "notes.txt"};
  EXPECT_EQ(good_archive_names(std::nullopt, present), (std::set<std::string>{k_first, k_second}));
  // An empty record is not a missing one: it says that no archive is good, while nullopt accepts
  // each archive name present.
  EXPECT_EQ(good_archive_names(std::set<std::string>{}, present), std::set<std::string>{});
  // Only names both recorded and present count: the first is not recorded and the third has no
  // file.
  EXPECT_EQ(good_archive_names(std::set<std::string>{k_second, k_third}, present), std::set<std::string>{k_second});
}

TEST(GoodArchiveRecord, AGoodRunAddsItsArchiveAndDropsWhatIsGone) {
  struct Case {
    const char* label;
    std::optional<std::set<std::string>> record;
    std::vector<std::string> present;
    std::string expected;
  };
  // The third archive is the one the good run just made. In the second row the record lacks the
  // second archive although its file exists, so the update must not add it; with no record, in the
  // first row, it is taken in.
  const Case cases[] = {
      {"first good run after an older package",
       std::nullopt,
       {k_second, k_first, k_third},
       k_first + "\n" + k_second + "\n" + k_third + "\n"},
      {"a failed run's archive stays out",
       std::set<std::string>{k_first},
       {k_first, k_second, k_third},
       k_first + "\n" + k_third + "\n"},
      {"a name whose file is gone leaves",
       std::set<std::string>{k_first, k_second},
       {k_second, k_third},
       k_second + "\n" + k_third + "\n"},
      {"an empty record", std::set<std::string>{}, {k_third}, k_third + "\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(updated_good_archive_record(c.record, k_third, c.present), c.expected) << c.label;
  // What the update writes must be readable by the next run.
  EXPECT_EQ(read_good_archive_record(updated_good_archive_record(std::nullopt, k_third, {k_first, k_third})),
            (std::set<std::string>{k_first, k_third}));
}

}  // namespace
}  // namespace remote_backup
