// A word quoted for a POSIX shell reaches it as one literal word, whatever
// it holds.

#include "base/text/shell_quoting.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace remote_backup {
namespace {

// What /bin/sh makes of `command`, via its standard output.
std::string shell_output(const std::string& command) {
  FILE* shell = ::popen(command.c_str(), "r");
  std::string output;
  std::array<char, 256> buffer{};
  for (std::size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), shell)) > 0;)
    output.append(buffer.data(), count);
  ::pclose(shell);
  return output;
}

class ShellQuoting : public ::testing::TestWithParam<std::string> {};

TEST_P(ShellQuoting, ShellReadsTheQuotedWordAsOneLiteralWord) {
  const std::string word = GetParam();
  const std::string command = "set -- " + quote_for_posix_shell(word) + "; printf '%s|%s' \"$#\" \"$1\"";
  EXPECT_EQ(shell_output(command), "1|" + word);
}

INSTANTIATE_TEST_SUITE_P(Words, ShellQuoting,
                         ::testing::Values("", "plain", "with space", "it's", "''", "a\"b", "$HOME", "$(id)", "`id`",
                                           "x; id", "a && b | c > d", "new\nline", "~", "~root/x", "-rf", "*",
                                           "back\\slash", "tab\there", "100% {0}", "é ü 字"));

}  // namespace
}  // namespace remote_backup
