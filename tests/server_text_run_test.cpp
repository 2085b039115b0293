// A server whose error output carries terminal escape sequences and
// carriage returns: they reach the log as visible escapes, never raw.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "lab/backup_fixture.h"

namespace {

using lab::archive_name_of;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

class ServerTextRunTest : public lab::BackupFixture {};

bool holds_raw_control_byte(const std::string& text) {
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control bytes
    // below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) return true;
  }
  // U+009B, the one-character form of ESC [, is C2 9B in UTF-8; neither byte is caught by the
  // loop.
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
  // The carriage return in rm's output comes out as \x0d, so "ERROR - forged" stays inside rm's
  // record instead of starting a line of its own. The bytes \302\233 that scp prints are one
  // character and become the single escape \x9b.
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key,
                          "ERROR - Erreur lors de la création de l'archive : "
                          "\\x1b]0;owned\\x07\\x1b[2Jtar: 100% {x}\\x0d\n",
                          "ERROR - Erreur lors de la copie de l'archive : scp: \\x1b[31mred\\x1b[0m\\x9b",
                          "ERROR - Erreur lors de la suppression de l'archive : rm: ok\\x0dERROR - forged\n",
                          lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 1);
  // The rm script above only prints and fails, so a file left under the archive's name is deleted
  // here; a path that does not exist is no error for remove.
  std::filesystem::remove("/tmp/" + archive_name_of(result));
}

}  // namespace
