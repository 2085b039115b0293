#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace remote_backup {

// `word` in single quotes for a POSIX shell, so the shell takes it as one
// literal word whatever it holds: spaces, quotes, $, ;, backticks, newlines,
// a leading ~ or -.
std::string quote_for_posix_shell(std::string_view word);

// A command line that has the server's /bin/sh run `script` with
// `arguments` as $1, $2..., whatever the account's login shell: bash, dash,
// zsh, ksh, mksh, BusyBox ash, tcsh, csh and fish all read it the same way.
// The script and each argument travel as single-quoted words of their own
// (csh takes at most 8 KB in a word), as printf formats that hold no quote,
// backslash, '!' or line feed (what fish, csh or history expansion would
// read); /bin/sh prints each back and runs the script with eval. Valid
// UTF-8 travels as it is, so a folder name costs the command its own bytes
// and a few more for each of those characters. Lines of the script that
// hold only a comment are left out.
std::string command_for_any_login_shell(std::string_view script, const std::vector<std::string>& arguments);

}  // namespace remote_backup
