// The staging command fits the smallest limits a server puts on a command,
// for the longest folder a server can name.

#include "remote/archive_staging.h"

#include <gtest/gtest.h>

#include <string>

namespace remote_backup {
namespace {

// Dropbear refuses a command longer than 9,000 bytes (its MAX_CMD_LEN) by
// closing the connection; csh refuses a word longer than 8,185 bytes
// ("Word too long."). A path holds at most 4,095 bytes (PATH_MAX).
constexpr std::size_t k_dropbear_longest_command = 9000;
constexpr std::size_t k_csh_longest_word = 8185;

TEST(StagingCommandLength, FitsDropbearAndCshForTheLongestAccentedFolder) {
  std::string folder = "/";
  while (folder.size() + 2 <= 4095) folder += "é";
  const std::string command = stage_archive_command(folder, "backup_20260101_000000.tar.gz", "0123456789abcdef");
  EXPECT_LE(command.size(), k_dropbear_longest_command);
  // Every quote in the command opens or closes a single-quoted word.
  for (std::size_t open = command.find('\''); open != std::string::npos;) {
    const std::size_t close = command.find('\'', open + 1);
    ASSERT_NE(close, std::string::npos);
    EXPECT_LE(close - open - 1, k_csh_longest_word);
    open = command.find('\'', close + 1);
  }
}

}  // namespace
}  // namespace remote_backup
