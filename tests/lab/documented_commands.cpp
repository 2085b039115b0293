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

}  // namespace

std::vector<std::string> markdown_block_after(const std::string& path, const std::string& marker) {
  std::vector<std::string> commands;
  bool after_marker = false;
  for (const std::string& line : lines_of_file(path)) {
    if (line.starts_with(marker)) {
      after_marker = true;
    } else if (after_marker && line.starts_with("    ")) {
      commands.push_back(line.substr(4));
    } else if (after_marker) {
      break;
    }
  }
  return commands;
}

std::vector<std::string> manual_example_after(const std::string& path, const std::string& marker) {
  std::vector<std::string> commands;
  enum { before, marked, example } where = before;
  for (const std::string& line : lines_of_file(path)) {
    if (line.starts_with(marker)) where = marked;
    if (where == marked && line == ".EX") where = example;
    if (where != example || line == ".EX") continue;
    if (line == ".EE") break;
    commands.push_back(without_groff_escapes(line));
  }
  return commands;
}

}  // namespace lab
