// What a ping carries: its URL from PING_URL, the URL as the journal may
// show it (never whole: it is a secret), the end ping's body of last
// records within its bounds.

#include "service/ping_report.h"

#include <gtest/gtest.h>

#include "base/text/utf8.h"

namespace remote_backup {
namespace {

TEST(PingReport, URLsForTheStartAndTheEnd) {
  const std::pair<std::string, std::string> bases[] = {
      {"https://hc.example/ping/abc", "https://hc.example/ping/abc"},
      {"https://hc.example/ping/abc/", "https://hc.example/ping/abc"},
      {"https://hc.example/ping/abc//", "https://hc.example/ping/abc"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"HTTPS://hc.example/x", "HTTPS://hc.example/x"},
  };
  for (const auto& [url, base] : bases) {
    EXPECT_EQ(ping_start_url(url), base + "/start") << url;
    EXPECT_EQ(ping_end_url(url, 0), base + "/0") << url;
    EXPECT_EQ(ping_end_url(url, 1), base + "/1") << url;
    EXPECT_EQ(ping_end_url(url, 143), base + "/143") << url;
  }
  // A query stays last: the step goes into the path.
  const std::pair<std::string, std::string> queries[] = {
      {"https://hc.example/ping/key/db-backup?create=1", "https://hc.example/ping/key/db-backup/start?create=1"},
      {"https://hc.example/ping/abc/?create=1", "https://hc.example/ping/abc/start?create=1"},
      {"https://hc.example?create=1", "https://hc.example/start?create=1"},
      {"https://hc.example/a?b=/c/", "https://hc.example/a/start?b=/c/"},
  };
  for (const auto& [url, start] : queries) EXPECT_EQ(ping_start_url(url), start) << url;
  EXPECT_EQ(ping_end_url("https://hc.example/abc/?x=1", 1), "https://hc.example/abc/1?x=1");
}

TEST(PingReport, AURLThatCannotTakeAPathIsRefusedWithoutShowingIt) {
  const std::pair<std::string, bool> cases[] = {
      {"https://hc.example/ping/abc", true},
      {"http://[::1]:8080/abc", true},
      {"https://user:secret@hc.example/abc", true},
      {"ftp://hc.example/abc", false},
      {"hc.example/abc", false},
      {"https:/hc.example/abc", false},
      {"https://", false},
      {"https:///abc", false},
      {"https://user@/abc", false},
      {"https://hc.example/abc?create=1", true},
      {"https://hc.example?create=1", true},
      {"https://hc.example/abc#here", false},
      {"https://hc.example/a bc", false},
      {"https://hc.example/abc\n", false},
      {"https://hc.example/ab\xc3\xa9", false},
      {"", false},
  };
  for (const auto& [url, usable] : cases) {
    const std::optional<std::string> problem = ping_url_problem(url);
    EXPECT_EQ(!problem.has_value(), usable) << url;
    if (problem) {
      EXPECT_TRUE(problem->starts_with("PING_URL : adresse de ping invalide (")) << *problem;
      EXPECT_EQ(problem->find("abc"), std::string::npos) << *problem;
    }
  }
}

TEST(PingReport, TheJournalSeesTheSchemeAndHostOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://hc.example/ping/0b2f6c0e-secret", "https://hc.example/…"},
      {"https://user:secret@hc.example:8443/ping/x", "https://hc.example:8443/…"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/…"},
      {"https://hc.example?secret=1", "https://hc.example/…"},
      {"HTTP://hc.example/x", "http://hc.example/…"},
      {"https://hc.\x1b[2Jexample/x", "https://hc.[2Jexample/…"},
      {"hc.example/secret", "…"},
      {"", "…"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(redacted_url(url), shown) << url;
}

TEST(PingReport, TheBodyKeepsTheLastHundredLines) {
  RecentRecords records;
  EXPECT_EQ(records.body(), "");
  for (int line = 1; line <= 250; ++line) records.add_line("record " + std::to_string(line));
  const std::string body = records.body();
  EXPECT_TRUE(body.starts_with("record 151\n")) << body.substr(0, 20);
  EXPECT_TRUE(body.ends_with("record 250\n"));
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 100);
}

TEST(PingReport, TheBodyKeepsTheNewestWholeLinesWithinTenThousandBytes) {
  RecentRecords records;
  const std::string line(999, 'x');  // 1,000 bytes with its line feed
  records.add_line("oldest");
  for (int count = 0; count < 10; ++count) records.add_line(line);
  EXPECT_EQ(records.body().size(), 10000u);
  EXPECT_EQ(records.body().find("oldest"), std::string::npos);
  records.add_line("y");
  EXPECT_EQ(records.body().size(), 9002u);  // nine long lines and "y\n": no line is cut
  EXPECT_TRUE(records.body().starts_with(line + "\n"));
}

TEST(PingReport, ANewestLineLongerThanTheBoundKeepsItsStartAtACharacter) {
  RecentRecords records;
  records.add_line("before");
  std::string long_line = "2027-01-03 01:00:02,000 - ERROR - ";
  while (long_line.size() < 20000) long_line += "\xc3\xa9";  // é, two bytes
  records.add_line(long_line);
  const std::string body = records.body();
  ASSERT_LE(body.size(), 10000u);
  EXPECT_GE(body.size(), 9998u);
  EXPECT_TRUE(body.starts_with("2027-01-03 01:00:02,000 - ERROR - "));
  EXPECT_TRUE(body.ends_with("\xc3\xa9\n"));
}

TEST(PingReport, APrefixNeverCutsACharacter) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";  // a é € 😀 z
  const std::pair<std::size_t, std::string> cases[] = {
      {0, ""},
      {1, "a"},
      {2, "a"},
      {3, "a\xc3\xa9"},
      {4, "a\xc3\xa9"},
      {5, "a\xc3\xa9"},
      {6, "a\xc3\xa9\xe2\x82\xac"},
      {9, "a\xc3\xa9\xe2\x82\xac"},
      {10, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {11, text},
      {100, text},
  };
  for (const auto& [bound, prefix] : cases) EXPECT_EQ(utf8_prefix(text, bound), prefix) << bound;
  // Bytes that are not UTF-8 are cut where the bound says.
  EXPECT_EQ(utf8_prefix("ab\x80\x80\x80\x80\x80", 6), "ab\x80\x80\x80\x80");
  EXPECT_EQ(utf8_prefix("ab\xc3\xa9\x80\x80", 5), "ab\xc3\xa9\x80");
}

}  // namespace
}  // namespace remote_backup
