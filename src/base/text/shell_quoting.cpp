#include "base/text/shell_quoting.h"

#include <algorithm>
#include <cstdio>

#include "base/text/utf8.h"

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

// Whether every login shell keeps `code_point` as it is inside single
// quotes. Not the C1 controls; not the private-use and noncharacter code
// points, which fish takes for its own wildcards and raw bytes.
bool travels_as_itself(char32_t code_point) {
  if (code_point < 0xA0) return false;
  if (code_point >= 0xE000 && code_point <= 0xF8FF) return false;
  if (code_point >= 0xFDD0 && code_point <= 0xFDEF) return false;
  if ((code_point & 0xFFFE) == 0xFFFE) return false;
  return code_point < 0xF0000;
}

void append_octal_escape(std::string& format, unsigned char byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\%03o", byte);
  format += escape;
}

// `text` as a printf format that prints it, to stand between single quotes
// under every login shell: printable ASCII and valid UTF-8 characters stay
// (a name costs its own bytes), '%' doubles, and a quote, a backslash, '!',
// control bytes and bytes that are not valid UTF-8 become octal escapes of
// three digits.
std::string as_printf_format(std::string_view text) {
  std::string format;
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    const Utf8Character character = decode_utf8(text);
    std::size_t taken = 1;
    if (byte == '%') {
      format += "%%";
    } else if (byte >= 0x20 && byte < 0x7f && byte != '\'' && byte != '\\' && byte != '!') {
      format += text.front();
    } else if (character.length > 0 && travels_as_itself(character.code_point)) {
      taken = character.length;
      format.append(text.substr(0, taken));
    } else {
      append_octal_escape(format, byte);
    }
    text.remove_prefix(taken);
  }
  return format;
}

// Run by /bin/sh with the script and its arguments as printf formats: turns
// each back into its text, a trailing line feed included (the '_' on each
// side outlives the command substitution), then runs the script with its
// arguments. Holds no quote, backslash, '!' or line feed.
constexpr std::string_view k_decoder =
    "for a; do a=$(printf \"_${a}_\"); a=${a#_}; set -- \"$@\" \"${a%_}\"; shift; done; s=$1; shift; eval \"$s\"";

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
  // exec: the login shell gives way, so a signal the server sends reaches /bin/sh.
  std::string command =
      "exec /bin/sh -c '" + std::string(k_decoder) + "' sh '" + as_printf_format(without_comment_lines(script)) + "'";
  for (const std::string& argument : arguments) command += " '" + as_printf_format(argument) + "'";
  return command;
}

}  // namespace remote_backup
