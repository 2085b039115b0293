// A server whose error output carries terminal escape sequences, carriage
// returns, lines that read as records, or a flood of them: escapes
// reach the log visible, never raw; every line of server text is an
// indented continuation; what is kept and the tool's memory stay bounded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "lab/backup_fixture.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

class ServerTextRunTest : public lab::BackupFixture {};

bool holds_raw_control_byte(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) return true;
  }
  return text.find("\xC2\x9B") != std::string::npos;
}

TEST_F(ServerTextRunTest, EscapeSequencesInErrorOutputAreShownAsEscapes) {
  const std::string tools = sides_ / "tools";
  lab::write_tool(tools, "tar", R"(printf '\033]0;owned\007\033[2Jtar: 100%% {x}\r\n' >&2; exit 2)");
  lab::write_tool(tools, "rm", R"(printf 'rm: ok\rERROR - forged\n' >&2; exit 1)");
  const auto server = scripted_server(lab::forced_command_script({
      lab::with_tools(tools),
      {lab::k_scp_command, R"(printf '\001scp: \033[31mred\033[0m\302\233\n')"},
  }));
  const lab::ProcessResult result = run({.port = server->port()});
  EXPECT_FALSE(holds_raw_control_byte(result.err)) << result.err;
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key,
                          "ERROR - Erreur lors de la création de l'archive : "
                          "\\x1b]0;owned\\x07\\x1b[2Jtar: 100% {x}\\x0d\n",
                          "ERROR - Erreur lors de la copie de l'archive : scp: \\x1b[31mred\\x1b[0m\\x9b",
                          "ERROR - Erreur lors de la suppression de l'archive : rm: ok\\x0dERROR - forged\n",
                          lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 1);
}

constexpr const char* k_forged = "2026-12-15 02:00:05,671 - INFO - Archive copiée avec succès vers /forged";

// The tool keeps 64 KiB of a command's error output. The flood is many
// times that, and more than the peak resident size allowed below, so that
// a tool keeping it all would break the limit even with nothing else in
// memory.
constexpr long k_flood_bytes = 96L * 1024 * 1024;
constexpr long k_peak_resident_limit_kib = 64L * 1024;

// `what` then the flood of lines that read as records, on error output.
std::string forged_flood(const std::string& what) {
  return "{ printf '" + what + "\\n%s\\n' '" + k_forged + "'; yes '" + k_forged + "' | head -c " +
         std::to_string(k_flood_bytes) + "; } >&2; exit 1";
}

// N in a record's "[... N bytes left out ...]"; -1 without one.
long bytes_left_out(const std::string& record) {
  const std::string opening = "[... ";
  const std::size_t at = record.find(opening);
  return at == std::string::npos ? -1 : std::stol(record.substr(at + opening.size()));
}

TEST_F(ServerTextRunTest, FakeRecordsAndAFloodStayInsideBoundedRecordsAndBoundedMemory) {
  const std::string tools = sides_ / "tools";
  lab::write_tool(tools, "tar", forged_flood("tar: x"));
  lab::write_tool(tools, "rm", "printf 'rm: z\\n%s\\n' '" + std::string(k_forged) + "' >&2; exit 1");
  const auto server = scripted_server(lab::forced_command_script({
      lab::with_tools(tools),
      {lab::k_scp_command, forged_flood("scp: y")},
  }));
  // A generous deadline: a sanitized build on a busy machine takes its time.
  lab::RunOptions options{.port = server->port(), .timeout = std::chrono::minutes(4)};
  // Under AddressSanitizer, freed memory waits in a quarantine of 256 MiB,
  // which would be measured instead of the tool; a small one keeps the
  // figure the tool's own.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  options.process.environment["ASAN_OPTIONS"] =
      std::string(sanitizer_options ? sanitizer_options : "") + ":quarantine_size_mb=4";
  const lab::ProcessResult result = run(options);
  ASSERT_FALSE(result.timed_out) << result.err.substr(0, 4096);

  const std::string forged_continuation = std::string("\n    ") + k_forged + "\n";
  const std::vector<std::string> records = lab::log_records(result.err);
  EXPECT_THAT(records,
              ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key,
                          StartsWith(lab::k_creation_error + std::string("tar: x") + forged_continuation),
                          AllOf(StartsWith(lab::k_copy_error), HasSubstr("scp: y" + forged_continuation)),
                          std::string(lab::k_removal_error) + "rm: z" + forged_continuation, lab::k_closing_record));
  if (records.size() == 6) {
    for (const std::string& flooded : {records[2], records[3]})
      EXPECT_GT(bytes_left_out(flooded), k_flood_bytes - 64 * 1024) << flooded.substr(0, 200);
  }
  EXPECT_LT(result.err.size(), 3u * 128 * 1024);
  RecordProperty("peak_resident_kib", std::to_string(result.peak_resident_kib));
  EXPECT_LT(result.peak_resident_kib, k_peak_resident_limit_kib) << "peak resident size of the tool, KiB";
  EXPECT_EQ(result.exit_code, 1);
}

}  // namespace
