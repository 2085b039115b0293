// The pure pieces of the remote operations: shell quoting, the SCP file
// record, the local path, the staging command.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "base/text/shell_quoting.h"
#include "remote/archive_download.h"
#include "remote/archive_staging.h"
#include "ssh/remote_error.h"
#include "ssh/scp_protocol.h"

namespace remote_backup {
namespace {

// What /bin/sh makes of `command`, via its standard output.
std::string shell_output(const std::string& command) {
  FILE* shell = ::popen(command.c_str(), "r");
  std::string output;
  std::array<char, 256> buffer{};
  // Appends by count because fread() does not terminate the buffer; a count of zero ends the loop.
  for (std::size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), shell)) > 0;)
    output.append(buffer.data(), count);
  ::pclose(shell);
  return output;
}

class ShellQuoting : public ::testing::TestWithParam<std::string> {};

// The shell prints its argument count and the first argument. "it's" must give "1|it's" and the
// empty word "1|": a word that split, vanished or expanded would change the count or the text.
// "set --" keeps "-rf" from being read as options.
TEST_P(ShellQuoting, ShellReadsTheQuotedWordAsOneLiteralWord) {
  const std::string word = GetParam();
  const std::string command = "set -- " + quote_for_posix_shell(word) + "; printf '%s|%s' \"$#\" \"$1\"";
  EXPECT_EQ(shell_output(command), "1|" + word);
}

INSTANTIATE_TEST_SUITE_P(Words, ShellQuoting,
                         ::testing::Values("", "plain", "with space", "it's", "''", "a\"b", "$HOME", "$(id)", "`id`",
                                           "x; id", "a && b | c > d", "new\nline", "~", "~root/x", "-rf", "*",
                                           "back\\slash", "tab\there", "100% {0}", "é ü 字"));

// The second argument is the name that was asked for; the record must carry the same one. Sizes
// run from 0, an empty file, to beyond 32 bits.
TEST(ScpFileRecord, AcceptsTheRequestedFileOfAnySize) {
  const ScpFileHeader small = read_scp_file_header("0644 12 backup.tar.gz", "backup.tar.gz");
  EXPECT_EQ(small.mode, 0644u);
  EXPECT_EQ(small.size, 12u);
  EXPECT_EQ(small.name, "backup.tar.gz");
  EXPECT_EQ(read_scp_file_header("0600 5000000000 b", "b").size, 5'000'000'000u);  // over 4 GiB
  EXPECT_EQ(read_scp_file_header("0600 0 b", "b").size, 0u);
}

class MalformedScpFileRecord : public ::testing::TestWithParam<const char*> {};

// Each record breaks one rule while the requested name stays "b", so a parser that is lenient on
// that point alone fails here.
TEST_P(MalformedScpFileRecord, IsADownloadError) {
  EXPECT_THROW(read_scp_file_header(GetParam(), "b"), RemoteError);
}

// The mode must be four octal digits, which rules out "644", "0648" and "06440". The size takes
// plain decimal digits only and must fit a signed 64-bit number: 9223372036854775808 is one too
// many. The name must equal the requested one exactly, so a server cannot steer the file to
// another path, and a trailing space or carriage return is refused too.
INSTANTIATE_TEST_SUITE_P(Table, MalformedScpFileRecord,
                         ::testing::Values("", "644 1 b", "0648 1 b", "06440 1 b", "0644", "0644 ", "0644  b",
                                           "0644 -1 b", "0644 +1 b", "0644 1x b", "0644 0x10 b", "0644 1 ",
                                           "0644 99999999999999999999 b", "0644 9223372036854775808 b", "0644 1 other",
                                           "0644 1 ../b", "0644 1 /tmp/b", "0644 1 x/b", "0644 1 .", "0644 1 ..",
                                           "0644 1 b ", "0644 1 b\r"));

// Only a missing slash is added; doubled ones stay as given. An empty folder must give the bare
// name, since adding a slash would point at the root directory. "~" and "$HOME" are kept as plain
// characters, not expanded.
TEST(LocalArchivePath, JoinsWithOneSlashUnlessTheFolderHasOne) {
  const std::string name = "backup_20260101_000000.tar.gz";
  EXPECT_EQ(local_archive_path("backups", name), "backups/" + name);
  EXPECT_EQ(local_archive_path("backups/", name), "backups/" + name);
  EXPECT_EQ(local_archive_path("backups//", name), "backups//" + name);
  EXPECT_EQ(local_archive_path("/", name), "/" + name);
  EXPECT_EQ(local_archive_path("", name), name);
  EXPECT_EQ(local_archive_path("~/$HOME", name), "~/$HOME/" + name);
}

// The same path that expect_full_backup() in the other servers' tests checks for leftovers, so the
// two must change together.
TEST(StagingCommand, StagesInTmp) {
  EXPECT_EQ(remote_archive_path("backup_20260101_000000.tar.gz"), "/tmp/backup_20260101_000000.tar.gz");
}
}  // namespace
}  // namespace remote_backup
