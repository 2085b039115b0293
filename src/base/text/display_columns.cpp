#include "base/text/display_columns.h"

#include "base/text/utf8.h"

namespace remote_backup {
namespace {

struct Character {
  std::size_t bytes;
  std::size_t columns;
};

struct Range {
  char32_t first;
  char32_t last;
};

bool in_ranges(char32_t code, const auto& ranges) {
  for (const Range& range : ranges)
    if (code >= range.first && code <= range.last) return true;
  return false;
}

// The common combining marks and zero-width characters.
constexpr Range k_zero_width[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
                                  {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
                                  {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};

// East Asian wide and full-width blocks, and emoji.
constexpr Range k_double_width[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},  {0x3400, 0x4DBF},
                                    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},
                                    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                                    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};

std::size_t columns_of(char32_t code) {
  if (in_ranges(code, k_zero_width)) return 0;
  if (in_ranges(code, k_double_width)) return 2;
  return 1;
}

// The character at the start of `text` (which is not empty); a byte that
// does not start a valid one is one column, as terminals show it.
Character next_character(std::string_view text) {
  const Utf8Character character = decode_utf8(text);
  if (character.length == 0) return {1, 1};
  return {character.length, columns_of(character.code_point)};
}

}  // namespace

std::size_t display_columns(std::string_view text) {
  std::size_t columns = 0;
  while (!text.empty()) {
    const Character character = next_character(text);
    columns += character.columns;
    text.remove_prefix(character.bytes);
  }
  return columns;
}

std::string_view fit_to_columns(std::string_view text, std::size_t columns) {
  std::size_t used_bytes = 0;
  std::size_t used_columns = 0;
  while (used_bytes < text.size()) {
    const Character character = next_character(text.substr(used_bytes));
    if (used_columns + character.columns > columns) break;
    used_columns += character.columns;
    used_bytes += character.bytes;
  }
  return text.substr(0, used_bytes);
}

}  // namespace remote_backup
