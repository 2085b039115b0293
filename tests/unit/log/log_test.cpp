/*
 * Checks the exact text of log records by sending a Log's output to a string stream and comparing
 * what arrives there. Most tests share a fixture that connects the two, then cut each record at
 * fixed offsets: 23 characters of time stamp, 11 of " - ERROR - ", and the message from 34 on. The
 * layout test goes round the Log and calls the record formatter directly, because it needs a time
 * of its own choosing.
 */
#include "log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/ostream_sink.h>

#include <ctime>
#include <sstream>

namespace remote_backup {
namespace {

using ::testing::MatchesRegex;

class LogTest : public ::testing::Test {
 protected:
  // The sink keeps a reference to the stream, not a copy.
  LogTest() { log.write_to(std::make_shared<spdlog::sinks::ostream_sink_mt>(output)); }

  // Declared before log so that it is destroyed after it: the sink inside log refers to this
  // stream.
  std::ostringstream output;
  Log log;
};

TEST_F(LogTest, RecordsHaveTimeStampLevelInCapitalsAndMessage) {
  log.info("Connexion SSH fermée.");
  log.error("Une erreur s'est produite : refused");
  // MatchesRegex has to match the whole output, so an extra record or stray text fails too.
  EXPECT_THAT(output.str(), MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} - INFO - "
                                         "Connexion SSH fermée\\.\n"
                                         "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} - ERROR - "
                                         "Une erreur s'est produite : refused\n"));
}

TEST_F(LogTest, MessagesAreWrittenUnchanged) {
  // Braces, percent signs and backslashes would change if the message were ever used as a format
  // string.
  const std::string messages[] = {
      "100% {} {0} %s %v \\n \\ done",
      "Erreur lors de la création de l'archive : tar: x: Cannot open\n",  // ends with its own line feed
      "Une erreur s'est produite : ",                                     // an empty description
  };
  for (const auto& message : messages) {
    // Empties the stream, so that each record starts at offset 0.
    output.str("");
    log.error(message);
    const std::string record = output.str();
    // substr throws when it starts past the end, so a short record has to stop the test first.
    ASSERT_GE(record.size(), 34u);
    EXPECT_EQ(record.substr(23, 11), " - ERROR - ");
    EXPECT_EQ(record.substr(34), message + "\n");
  }
}

struct ContinuationCase {
  const char* name;
  std::string message;
  std::string written;  // after "… - ERROR - ", before the record's own line feed
};

class LogContinuation : public LogTest, public ::testing::WithParamInterface<ContinuationCase> {};

// Every line after a record's first is indented, so text from the server
// can never start a line that reads as a record.
TEST_P(LogContinuation, LinesAfterTheFirstAreIndented) {
  log.error(GetParam().message);
  const std::string record = output.str();
  // One more than 34, for the line feed that ends even an empty record.
  ASSERT_GE(record.size(), 35u);
  EXPECT_EQ(record.substr(34), GetParam().written + "\n");
}

// The four spaces go in after a line feed only when more text follows it. "\n\n" thus becomes "\n
// \n": the first is followed by another line, the second ends the message.
INSTANTIATE_TEST_SUITE_P(
    Table, LogContinuation,
    ::testing::Values(ContinuationCase{"one_line", "refused", "refused"},
                      ContinuationCase{"final_line_feed_stays", "tar: x\n", "tar: x\n"},
                      ContinuationCase{"two_lines", "tar: x\ntar: y", "tar: x\n    tar: y"},
                      ContinuationCase{
                          "forged_record",
                          "tar: x\n2026-12-15 02:00:05,671 - INFO - Archive copiée avec succès vers /f\n",
                          "tar: x\n    2026-12-15 02:00:05,671 - INFO - Archive copiée avec succès vers /f\n"},
                      ContinuationCase{"empty_lines_inside", "a\n\nb", "a\n    \n    b"},
                      ContinuationCase{"only_line_feeds", "\n\n", "\n    \n"},
                      ContinuationCase{"tabs_and_indent_kept", "a\n\tb\n  c", "a\n    \tb\n      c"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(LogTest, RemembersWhetherAnErrorWasLogged) {
  log.info("Nom de l'archive généré : x");
  EXPECT_FALSE(log.has_written_error());
  log.error("Erreur lors de la copie de l'archive : x");
  EXPECT_TRUE(log.has_written_error());
}

std::string format_at(std::chrono::system_clock::time_point when) {
  const spdlog::details::log_msg message(when, spdlog::source_loc{}, "test", spdlog::level::info, "m");
  spdlog::memory_buf_t formatted;
  // Fills a buffer that has no closing NUL, hence the size given to the string below.
  make_record_formatter()->format(message, formatted);
  return std::string(formatted.data(), formatted.size());
}

TEST(LogLayout, UsesLocalTimeAndTruncatesMilliseconds) {
  // tm counts years from 1900 and months from 0, so this is 4 March 2026. With tm_isdst at -1
  // mktime works out summer time itself, and the expected text holds in whatever time zone the
  // test runs.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  const auto second = std::chrono::system_clock::from_time_t(std::mktime(&local));
  // Rounding would give the next second here, and 006 instead of 005 below.
  EXPECT_EQ(format_at(second + std::chrono::microseconds(999'999)), "2026-03-04 05:06:07,999 - INFO - m\n");
  EXPECT_EQ(format_at(second + std::chrono::microseconds(5'900)), "2026-03-04 05:06:07,005 - INFO - m\n");
}

}  // namespace
}  // namespace remote_backup
