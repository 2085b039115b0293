/*
 * Builds the usage line and the full help as strings, both driven by k_options, so a change in
 * that table shows in both. help_text puts usage_text first, then the description and the option
 * entries. The two share one wrapping routine, which never splits the words it is given: whole
 * invocations for the usage, single words for an option's description.
 */
#include "run/command_line_help.h"

#include <vector>

#include "base/text/display_columns.h"
#include "run/command_line_options.h"

namespace remote_backup {
namespace {

constexpr std::string_view k_description = "Script pour archiver et copier un dossier distant via SSH.";
constexpr std::size_t k_text_width = 78;

// Greedy word wrap on display width (accented letters count once);
// continuation lines start with `indent` spaces.
std::string wrap(const std::vector<std::string>& words, std::size_t first_column, std::size_t indent) {
  std::string text;
  std::size_t column = first_column;
  for (const auto& word : words) {
    const std::size_t width = display_columns(word);
    // The first word stays on the starting line even if it is too wide, so the text never begins
    // with a line break.
    const bool line_start = text.empty();
    // The 1 is the separating space. A line may fill all 78 columns: at column 70 a word of 7
    // still fits, one of 8 wraps.
    if (!line_start && column + 1 + width > k_text_width) {
      text += '\n' + std::string(indent, ' ');
      column = indent;
    } else if (!line_start) {
      text += ' ';
      ++column;
    }
    text += word;
    column += width;
  }
  return text;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    // Without a further space, find gives npos and min cuts it to the text's end; start then
    // passes the end and stops the loop. Two spaces in a row would give an empty word.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string option_entry(std::string_view invocation, std::string_view help) {
  constexpr std::size_t k_help_column = 24;
  std::string entry = "  " + std::string(invocation);
  // Keeps at least two spaces before the help text. `--username USERNAME` makes 21 characters with
  // its indent and gets 3 spaces; `--private-key PRIVATE_KEY` makes 27, so its help starts on the
  // next line.
  if (entry.size() + 2 <= k_help_column) {
    entry += std::string(k_help_column - entry.size(), ' ');
  } else {
    entry += '\n' + std::string(k_help_column, ' ');
  }
  return entry + wrap(split_words(help), k_help_column, k_help_column) + '\n';
}

}  // namespace

std::string usage_text(std::string_view program_name) {
  const std::string prefix = "usage: " + std::string(program_name) + " ";
  std::vector<std::string> words{"[-h]"};
  for (const auto& option : k_options) {
    const std::string invocation = std::string(option.name) + " " + std::string(option.placeholder);
    words.push_back(option.required ? invocation : "[" + invocation + "]");
  }
  // Keep each option with its placeholder: wrap on whole invocations.
  return prefix + wrap(words, prefix.size(), prefix.size()) + "\n";
}

std::string help_text(std::string_view program_name) {
  std::string text = usage_text(program_name) + "\n" + std::string(k_description) + "\n\noptions:\n";
  text += option_entry("-h, --help", "show this help message and exit");
  for (const auto& option : k_options)
    text += option_entry(std::string(option.name) + " " + std::string(option.placeholder), option.help);
  return text;
}

}  // namespace remote_backup
