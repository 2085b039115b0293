// A command's error output kept within a bound as it arrives: the first
// and last bytes, whole characters, and a marker that counts the rest.

#include "base/text/bounded_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace remote_backup {
namespace {

struct BoundCase {
  const char* name;
  std::vector<std::string> chunks;  // as the server's packets bring them
  std::string kept;                 // with a bound of 8 bytes
};

class TextWithinBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(TextWithinBound, KeepsTheFirstAndLastBytesAndSaysHowManyWereLeftOut) {
  BoundedText text(8);
  for (const auto& chunk : GetParam().chunks) text.append(chunk);
  EXPECT_EQ(text.text(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextWithinBound,
    ::testing::Values(
        BoundCase{"nothing", {}, ""}, BoundCase{"under_the_bound", {"abc", "", "de"}, "abcde"},
        BoundCase{"at_the_bound", {"12345678"}, "12345678"},
        BoundCase{"one_byte_over", {"123456789"}, "1234\n[... 1 bytes left out ...]\n6789"},
        BoundCase{"cut_after_a_line_feed", {"abc\nefghijkl"}, "abc\n[... 4 bytes left out ...]\nijkl"},
        BoundCase{"byte_by_byte",
                  {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
                  "0123\n[... 12 bytes left out ...]\nghij"},
        BoundCase{"large_then_small", {"0123456789", "ab"}, "0123\n[... 4 bytes left out ...]\n89ab"},
        BoundCase{"cut_between_whole_lines", {"ab\ncd\nef\ngh\n"}, "ab\n[... 6 bytes left out ...]\ngh\n"},
        BoundCase{"tail_inside_one_line", {"ab\ncd\nefghij\n"}, "ab\n[... 6 bytes left out ...]\nhij\n"},
        BoundCase{"tail_resumes_at_a_whole_character",
                  {"\u00e9\u00e9\u00e9\u00e9b"},
                  "\u00e9\u00e9\n[... 2 bytes left out ...]\n\u00e9b"},
        BoundCase{"head_ends_at_a_whole_character",
                  {"a\u00e9\u00e9\u00e9\u00e9"},
                  "a\u00e9\n[... 2 bytes left out ...]\n\u00e9\u00e9"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// 200 MiB of error output, as a server may send it: what is kept stays
// within the bound, and the marker counts the rest.
TEST(TextWithinBound, HundredsOfMegabytesKeepTheDefaultBound) {
  BoundedText text;
  const std::string chunk(16 * 1024, 'x');
  constexpr std::uint64_t k_total = 200ull * 1024 * 1024;
  for (std::uint64_t sent = 0; sent < k_total; sent += chunk.size()) text.append(chunk);
  const std::string kept = text.text();
  EXPECT_LE(kept.size(), BoundedText::k_default_bound + 64);
  EXPECT_NE(kept.find("[... " + std::to_string(k_total - BoundedText::k_default_bound) + " bytes left out ...]"),
            std::string::npos);
}

}  // namespace
}  // namespace remote_backup
