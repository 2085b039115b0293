// A server whose error output carries terminal escape sequences, carriage
// returns, lines that read as records, or hundreds of megabytes: escapes
// reach the log visible, never raw; every line of server text is an
// indented continuation; what is kept and the tool's memory stay bounded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lab/backup_fixture.h"

namespace {

using lab::archive_name_of;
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
  std::filesystem::remove("/tmp/" + archive_name_of(result));
}

constexpr const char* k_forged = "2026-12-15 02:00:05,671 - INFO - Archive copiée avec succès vers /forged";

// `what` then 200 MiB of lines that read as records, on error output.
std::string forged_flood(const std::string& what) {
  return "{ printf '" + what + "\\n%s\\n' '" + k_forged + "'; yes '" + k_forged +
         "' | head -c 209715200; } >&2; exit 1";
}

TEST_F(ServerTextRunTest, FakeRecordsAndHundredsOfMegabytesStayInsideBoundedRecords) {
  const std::string tools = sides_ / "tools";
  lab::write_tool(tools, "tar", forged_flood("tar: x"));
  lab::write_tool(tools, "rm", "printf 'rm: z\\n%s\\n' '" + std::string(k_forged) + "' >&2; exit 1");
  const auto server = scripted_server(lab::forced_command_script({
      lab::with_tools(tools),
      {lab::k_scp_command, forged_flood("scp: y")},
  }));
  const lab::TemporaryDirectory measures;
  const std::string peak_file = measures / "peak";
  std::vector<std::string> command{"/usr/bin/time", "-o", peak_file, "-f", "%M"};
  const lab::RunOptions options{.port = server->port()};
  for (const auto& word : backup_command(options)) command.push_back(word);
  lab::ProcessOptions process = process_options(options);
  // Under AddressSanitizer, freed memory waits in a quarantine of 256 MiB,
  // which would be measured instead of the tool; a small one keeps the
  // figure the tool's own.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  process.environment["ASAN_OPTIONS"] =
      std::string(sanitizer_options ? sanitizer_options : "") + ":quarantine_size_mb=4";
  const lab::ProcessResult result = lab::run_process(command, process, options.timeout);

  const std::string forged_continuation = std::string("\n    ") + k_forged + "\n";
  const auto left_out = HasSubstr("\n    [... 209");
  EXPECT_THAT(
      lab::log_records(result.err),
      ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key,
                  AllOf(StartsWith(lab::k_creation_error + std::string("tar: x") + forged_continuation), left_out),
                  AllOf(StartsWith(lab::k_copy_error), HasSubstr("scp: y" + forged_continuation), left_out),
                  std::string(lab::k_removal_error) + "rm: z" + forged_continuation, lab::k_closing_record));
  EXPECT_LT(result.err.size(), 3u * 128 * 1024);
  // time(1) writes the status line of a failed command first, the figure last.
  std::string peak_text = lab::read_file(peak_file);
  peak_text.erase(0, peak_text.rfind('\n', peak_text.size() - 2) + 1);
  const long peak_kib = std::stol(peak_text);
  RecordProperty("peak_resident_kib", std::to_string(peak_kib));
  EXPECT_LT(peak_kib, 64 * 1024) << "peak resident size of the tool, KiB";
  EXPECT_EQ(result.exit_code, 1);
}

}  // namespace
