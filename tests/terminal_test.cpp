// What an operator at a terminal sees: a live status line while the archive
// is made and downloaded, erased before each record, so that what stays on
// screen is exactly the log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lab/backup_fixture.h"
#include "lab/terminal_screen.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::SizeIs;

using lab::read_screen;
using lab::Screen;

using TerminalTest = lab::BackupFixture;

TEST_F(TerminalTest, StatusLinesShowProgressAndLeaveOnlyTheLog) {
  // A slow server: tar takes a second, the file comes in four slow parts.
  const auto server = scripted_server(lab::forced_command_script(
      {{lab::k_tar_command, "sleep 1; eval \"$SSH_ORIGINAL_COMMAND\""},
       {lab::k_scp_command,
        "printf 'C0600 400000 %s\\n' \"$name\"\n"
        "    for part in 1 2 3 4; do sleep 0.4; head -c 100000 /dev/zero; done; printf '\\0'; sleep 0.2"}}));
  lab::RunOptions options{.port = server->port()};
  options.process.error_output = lab::ProcessOptions::ErrorOutput::terminal;
  const lab::ProcessResult result = run(options);
  EXPECT_EQ(result.exit_code, 0) << result.err;

  const Screen screen = read_screen(result.err);
  lab::ProcessResult log_only;
  log_only.err = screen.log;
  const std::string name = lab::archive_name_of(log_only);
  EXPECT_THAT(lab::log_records(screen.log),
              lab::run_records({.archive_name = name, .local_path = local_folder_ + "/" + name}))
      << result.err;
  EXPECT_THAT(screen.statuses, Contains(HasSubstr("Création de l'archive sur la machine distante… 0:0")));
  EXPECT_THAT(screen.statuses, Contains(HasSubstr("Téléchargement : ")));
  EXPECT_THAT(screen.statuses, Contains(HasSubstr(" / 390,6 Kio (")));
  EXPECT_THAT(screen.statuses, Contains(HasSubstr("/s – reste ")));
  // Redrawn a few times a second at most: about 3.6 s of waiting.
  EXPECT_THAT(screen.statuses.size(), ::testing::AllOf(::testing::Ge(4u), ::testing::Le(30u)));
  lab::write_file(sides_ / "terminal-capture.txt", result.err);
}

}  // namespace
