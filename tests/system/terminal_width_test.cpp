// The status line on terminals of every kind: cut to a narrow window's width
// so a redraw never wraps onto a new line, and left out where TERM says the
// terminal cannot erase a line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "lab/backup_fixture.h"
#include "lab/crafted_archive.h"
#include "lab/terminal_screen.h"

namespace {

using namespace std::chrono_literals;

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Le;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::ResultOf;
using ::testing::StartsWith;

class TerminalWidthTest : public lab::BackupFixture {
 protected:
  lab::ProcessResult run_on_terminal(int port, std::optional<std::string> term, unsigned short columns) const {
    lab::RunOptions options{.port = port};
    options.process.error_output = lab::ProcessOptions::ErrorOutput::terminal;
    options.process.environment["TERM"] = std::move(term);
    options.process.terminal_columns = columns;
    return run(options);
  }

  // The six records of a good run, whatever was drawn between them.
  void expect_whole_log(const std::string& log, const lab::ProcessResult& result) const {
    lab::ProcessResult log_only;
    log_only.err = log;
    const std::string name = lab::archive_name_of(log_only);
    EXPECT_THAT(
        lab::log_records(log),
        ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key, lab::created_record(name),
                    lab::copied_record(local_folder_ + "/" + name), lab::removed_record(name), lab::k_closing_record))
        << result.err;
  }
};

TEST_F(TerminalWidthTest, StatusLinesAreCutToANarrowTerminal) {
  // A server that moves on at the test's word: tar once the creation's
  // status line is drawn, the file's second half once the download's is.
  const std::string gates = sides_ / "gate";
  const auto server = scripted_server(lab::forced_command_script(
      {{lab::k_tar_command, lab::wait_for_gate(gates + "-tar") + "eval \"$SSH_ORIGINAL_COMMAND\""},
       {lab::k_scp_command, "{ printf 'C0600 200000 %s\\n' \"$name\"; head -c 100000; " +
                                lab::wait_for_gate(gates + "-half") + "head -c 100000; printf '\\0'; } < '" +
                                lab::archive_file_of_size(200000) + "'"}}));
  lab::RunOptions options{.port = server->port()};
  options.process.error_output = lab::ProcessOptions::ErrorOutput::terminal;
  options.process.environment["TERM"] = "xterm";
  options.process.terminal_columns = 40;
  const auto tool = start(options);
  ASSERT_TRUE(tool->wait_for_error_output("Création de l'archive sur la machine", 30s));
  lab::write_file(gates + "-tar", "");
  ASSERT_TRUE(tool->wait_for_error_output("Téléchargement : ", 30s));
  lab::write_file(gates + "-half", "");
  const lab::ProcessResult result = tool->wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;

  const lab::Screen screen = lab::read_screen(result.err);
  expect_whole_log(screen.log, result);
  // é, – and … are one column each. No drawing takes more than 39 columns,
  // the last one left free, and the long ones are cut to exactly that.
  const auto columns = [](const std::string& text) { return lab::columns_of(text); };
  EXPECT_THAT(screen.statuses, Each(ResultOf(columns, Le(39u)))) << result.err;
  EXPECT_THAT(screen.statuses, Contains(ResultOf(columns, 39u)));
  EXPECT_THAT(screen.statuses, Contains(StartsWith("Création de l'archive sur la machine")));
  EXPECT_THAT(screen.statuses, Contains(StartsWith("Téléchargement : ")));
}

TEST_F(TerminalWidthTest, NoStatusLineUnlessTermNamesACapableTerminal) {
  const struct {
    std::optional<std::string> term;
    bool drawn;
  } cases[] = {{"xterm", true}, {"dumb", false}, {std::nullopt, false}, {"", false}};
  for (const auto& entry : cases) {
    SCOPED_TRACE("TERM=" + entry.term.value_or("(unset)"));
    const lab::ProcessResult result = run_on_terminal(server_->port(), entry.term, 80);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const lab::Screen screen = lab::read_screen(result.err);
    expect_whole_log(screen.log, result);
    if (entry.drawn) {
      EXPECT_THAT(screen.statuses, Contains(HasSubstr("Téléchargement : ")));
    } else {
      EXPECT_THAT(screen.statuses, IsEmpty());
      EXPECT_THAT(result.err, Not(HasSubstr("\x1b")));
    }
    // The next run may take the same second's name.
    for (const std::string& name : lab::names_in(local_folder_)) std::filesystem::remove(local_folder_ + "/" + name);
  }
}

}  // namespace
