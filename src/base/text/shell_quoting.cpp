#include "base/text/shell_quoting.h"

#include <algorithm>
#include <cstdio>

namespace remote_backup {
namespace {

// The script without its comment lines and indentation: a shorter command.
std::string without_comment_lines(std::string_view script) {
  std::string kept;
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.empty() || line.front() == '#') continue;
    kept.append(line).push_back('\n');
  }
  return kept;
}

// `text` as a printf format that prints it: printable ASCII stays, '%'
// doubles, and a quote, a backslash, '!' and every other byte become an
// octal escape of three digits.
std::string as_printf_format(std::string_view text) {
  std::string format;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%') {
      format += "%%";
    } else if (byte >= 0x20 && byte < 0x7f && c != '\'' && c != '\\' && c != '!') {
      format += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      format += escape;
    }
  }
  return format;
}

}  // namespace

std::string quote_for_posix_shell(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";  // close the quotes, an escaped quote, reopen
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string command_for_any_login_shell(std::string_view script, const std::vector<std::string>& arguments) {
  std::string program = "set --";
  for (const std::string& argument : arguments) program += " " + quote_for_posix_shell(argument);
  program += "\n" + without_comment_lines(script);
  // exec: the login shell gives way, so a signal the server sends reaches /bin/sh.
  return "exec /bin/sh -c 's=$(printf \"$1\") && eval \"$s\"' sh '" + as_printf_format(program) + "'";
}

}  // namespace remote_backup
