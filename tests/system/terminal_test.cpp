// What an operator at a terminal sees: a live status line while the archive
// is made and downloaded, erased before each record, so that what stays on
// screen is exactly the log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "lab/backup_fixture.h"
#include "lab/crafted_archive.h"
#include "lab/terminal_screen.h"

namespace {

using namespace std::chrono_literals;

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::SizeIs;

using lab::read_screen;
using lab::Screen;

using TerminalTest = lab::BackupFixture;

TEST_F(TerminalTest, StatusLinesShowProgressAndLeaveOnlyTheLog) {
  // A server that moves on at the test's word: tar once a second of waiting
  // is on screen, each part of an archive once the last one's progress is.
  const std::string gates = sides_ / "gate";
  std::string parts;
  for (const char* part : {"-1", "-2", "-3", "-4"}) parts += lab::wait_for_gate(gates + part) + "head -c 100000; ";
  const auto server = scripted_server(lab::forced_command_script(
      {{lab::k_tar_command, lab::wait_for_gate(gates + "-tar") + "eval \"$SSH_ORIGINAL_COMMAND\""},
       {lab::k_scp_command, "{ printf 'C0600 400000 %s\\n' \"$name\"; " + parts + "printf '\\0'; } < '" +
                                lab::archive_file_of_size(400000) + "'"}}));
  lab::RunOptions options{.port = server->port()};
  options.process.error_output = lab::ProcessOptions::ErrorOutput::terminal;
  const auto started = std::chrono::steady_clock::now();
  const auto tool = start(options);
  ASSERT_TRUE(tool->wait_for_error_output("Création de l'archive sur la machine distante… 0:01", 30s));
  lab::write_file(gates + "-tar", "");
  ASSERT_TRUE(tool->wait_for_error_output("Téléchargement : ", 30s));
  lab::write_file(gates + "-1", "");
  ASSERT_TRUE(tool->wait_for_error_output("/s – reste ", 30s));
  for (const char* part : {"-2", "-3", "-4"}) lab::write_file(gates + part, "");
  const lab::ProcessResult result = tool->wait();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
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
  // Redrawn every quarter of a second at most (and at once when a stage
  // starts): a second of creation alone gives four drawings.
  EXPECT_THAT(screen.statuses.size(),
              ::testing::AllOf(::testing::Ge(4u), ::testing::Le(static_cast<std::size_t>(took.count() / 250 + 4))));
  lab::write_file(sides_ / "terminal-capture.txt", result.err);
}

}  // namespace
