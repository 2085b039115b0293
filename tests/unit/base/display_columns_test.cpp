// Columns that text takes on a terminal, and cutting it to a width.

#include "base/text/display_columns.h"

#include <gtest/gtest.h>

namespace {

using remote_backup::display_columns;
using remote_backup::fit_to_columns;

struct WidthCase {
  std::string text;
  std::size_t columns;
};

TEST(DisplayColumnsTest, CountsCharactersNotBytes) {
  const WidthCase cases[] = {
      {"", 0},
      {"abc", 3},
      {"Téléchargement", 14},
      {"0:05 – reste…", 13},
      {"e\xCC\x81t\xC3\xA9", 3},  // e + combining acute, t, é
      {"日本", 4},
      {"\xFF\x80z", 3},  // bytes that start no character: one column each
      {"\xC3", 1},       // a character cut short
  };
  for (const WidthCase& entry : cases) EXPECT_EQ(display_columns(entry.text), entry.columns) << entry.text;
}

struct FitCase {
  std::string text;
  std::size_t columns;
  std::string fitted;
};

TEST(DisplayColumnsTest, CutsAtAWholeCharacterWithinTheWidth) {
  const FitCase cases[] = {
      {"Téléchargement : 1,0 Mio", 5, "Téléc"},
      {"Téléchargement", 40, "Téléchargement"},
      {"ab–cd", 3, "ab–"},
      {"a日本", 2, "a"},  // a wide character that would overflow stays out
      {"a日本", 3, "a日"},
      {"abc", 0, ""},
  };
  for (const FitCase& entry : cases) {
    const std::string_view fitted = fit_to_columns(entry.text, entry.columns);
    EXPECT_EQ(fitted, entry.fitted) << entry.text << " in " << entry.columns;
    EXPECT_LE(display_columns(fitted), entry.columns);
  }
}

}  // namespace
