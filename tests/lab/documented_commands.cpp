/*
 * Pulls command lines out of Markdown files and manual pages by scanning them line by line. Each
 * format has one scanner, a small state machine armed by a line that starts with the marker; the
 * public functions only choose whether it stops after the first block or goes on to later ones.
 */
#include "lab/documented_commands.h"

#include <fstream>

namespace lab {
namespace {

std::vector<std::string> lines_of_file(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Turns \- into a hyphen and \e into a backslash, and drops \&, so rclone \-\-config becomes
// rclone --config. A backslash before anything else stays as it is.
std::string without_groff_escapes(const std::string& line) {
  std::string command;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (line[i] == '\\' && (next == '-' || next == 'e' || next == '&')) {
      if (next != '&') command += next == 'e' ? '\\' : '-';
      ++i;
    } else {
      command += line[i];
    }
  }
  return command;
}

enum class Blocks { first, every };

std::vector<std::string> markdown_blocks(const std::string& path, const std::string& marker, Blocks wanted) {
  std::vector<std::string> commands;
  bool in_block = false;
  for (const std::string& line : lines_of_file(path)) {
    if (line.starts_with(marker)) {
      in_block = true;
    } else if (in_block && line.starts_with("    ")) {
      // Takes off just the four spaces that mark the block, so deeper indentation within a command
      // is kept.
      commands.push_back(line.substr(4));
    } else if (in_block) {
      if (wanted == Blocks::first) break;
      in_block = false;
    }
  }
  return commands;
}

// Text between the marker and .EX is passed over. After .EE the state returns to `before`, so a
// later example counts only if a marker line precedes it.
std::vector<std::string> manual_examples(const std::string& path, const std::string& marker, Blocks wanted) {
  std::vector<std::string> commands;
  enum { before, marked, example } where = before;
  for (const std::string& line : lines_of_file(path)) {
    if (line.starts_with(marker)) where = marked;
    if (where == marked && line == ".EX") where = example;
    if (where != example || line == ".EX") continue;
    if (line == ".EE") {
      if (wanted == Blocks::first) break;
      where = before;
      continue;
    }
    commands.push_back(without_groff_escapes(line));
  }
  return commands;
}

}  // namespace

std::vector<std::string> markdown_block_after(const std::string& path, const std::string& marker) {
  return markdown_blocks(path, marker, Blocks::first);
}

std::vector<std::string> manual_example_after(const std::string& path, const std::string& marker) {
  return manual_examples(path, marker, Blocks::first);
}

std::vector<std::string> markdown_blocks_after(const std::string& path, const std::string& marker) {
  return markdown_blocks(path, marker, Blocks::every);
}

std::vector<std::string> manual_examples_after(const std::string& path, const std::string& marker) {
  return manual_examples(path, marker, Blocks::every);
}

}  // namespace lab
