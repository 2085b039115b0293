// A word quoted for a POSIX shell reaches it as one literal word, whatever
// it holds. A script and its arguments reach /bin/sh unchanged through
// every login shell, whatever bytes they hold, and a UTF-8 name costs the
// command its own bytes.

#include "base/text/shell_quoting.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>

#include "lab/child_process.h"

namespace remote_backup {
namespace {

// What /bin/sh makes of `command`, via its standard output.
std::string shell_output(const std::string& command) {
  // popen passes the command to sh -c and gives back the reading end of its output. pclose then
  // waits for that shell to end.
  FILE* shell = ::popen(command.c_str(), "r");
  std::string output;
  std::array<char, 256> buffer{};
  // The last block is usually shorter than the buffer, so just count bytes are appended. fread
  // returns 0 at the end of the output, which ends the loop.
  for (std::size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), shell)) > 0;)
    output.append(buffer.data(), count);
  ::pclose(shell);
  return output;
}

class ShellQuoting : public ::testing::TestWithParam<std::string> {};

// Has the shell report both how many words it saw and what the first one holds, since the text
// alone could hide a word that was split or dropped.
TEST_P(ShellQuoting, ShellReadsTheQuotedWordAsOneLiteralWord) {
  const std::string word = GetParam();
  // set -- replaces the positional parameters with the words the shell made, and the -- keeps a
  // word such as -rf from being taken for options. Left unquoted, "with space" would print 2|with
  // instead of 1|with space. The printf format adds no line feed, so the output can be compared
  // exactly.
  const std::string command = "set -- " + quote_for_posix_shell(word) + "; printf '%s|%s' \"$#\" \"$1\"";
  EXPECT_EQ(shell_output(command), "1|" + word);
}

// Between them the words hold what an unquoted shell would split, expand, run or redirect, and
// "it's" and "''" hold the single quote, which cannot stand inside a single-quoted string.
INSTANTIATE_TEST_SUITE_P(Words, ShellQuoting,
                         ::testing::Values("", "plain", "with space", "it's", "''", "a\"b", "$HOME", "$(id)", "`id`",
                                           "x; id", "a && b | c > d", "new\nline", "~", "~root/x", "-rf", "*",
                                           "back\\slash", "tab\there", "100% {0}", "é ü 字"));

// What a character costs the command, per occurrence in an argument.
struct CharacterCost {
  const char* name;
  std::string character;
  // Growth of the finished command, which can exceed the size of the character itself: the one
  // byte of "'" costs 4.
  std::size_t bytes;
};

class CommandLength : public ::testing::TestWithParam<CharacterCost> {};

// Measures the command twice with the same script, first with a short path and then with that path
// plus 100 copies of the character. The difference leaves out the fixed part of the command. It
// must be exactly 100 times the cost, so for the euro sign 300 bytes, and anything added once for
// such a character would break the equality.
TEST_P(CommandLength, GrowsByTheCharactersCostForEachOccurrence) {
  const CharacterCost& c = GetParam();
  const std::string script = "printf '%s\\n' \"$1\"\n";
  std::string name = "/srv/";
  const std::size_t before = command_for_any_login_shell(script, {name}).size();
  for (int i = 0; i < 100; ++i) name += c.character;
  EXPECT_EQ(command_for_any_login_shell(script, {name}).size() - before, 100 * c.bytes);
}

// Being valid UTF-8 is not enough for a character to go through as its own bytes: the C1 control
// C2 85 and the private use character EE 80 80 cost 4 for each of their bytes, giving 8 and 12. A
// percent sign costs 2, as long as printf's own %% for it.
INSTANTIATE_TEST_SUITE_P(Characters, CommandLength,
                         ::testing::Values(
                             // Valid UTF-8: its own bytes.
                             CharacterCost{"e_acute", "é", 2}, CharacterCost{"oe_ligature", "œ", 2},
                             CharacterCost{"euro", "€", 3}, CharacterCost{"han", "字", 3},
                             CharacterCost{"emoji", "\xF0\x9F\x98\x80", 4}, CharacterCost{"letter", "a", 1},
                             CharacterCost{"percent", "%", 2},
                             // What a login shell or printf would read: an octal escape per byte.
                             CharacterCost{"quote", "'", 4}, CharacterCost{"backslash", "\\", 4},
                             CharacterCost{"bang", "!", 4}, CharacterCost{"line_feed", "\n", 4},
                             CharacterCost{"not_utf8", "\xE9", 4}, CharacterCost{"c1_control", "\xC2\x85", 8},
                             CharacterCost{"private_use", "\xEE\x80\x80", 12}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Random arguments: any byte but NUL, characters of every plane, and the
// fragments a shell or printf would read.
std::string random_argument(std::mt19937& random) {
  // The size must follow the list: with fewer entries than 24 the rest would be empty strings,
  // with more it would not compile. The entries from "\xC3" on are a character cut short, an
  // overlong form, a surrogate, a value past U+10FFFF, the noncharacter U+FFFE and the private use
  // character U+F600.
  static const std::array<std::string, 24> k_fragments = {"'",
                                                          "\\",
                                                          "!",
                                                          "!!",
                                                          "!$",
                                                          "%",
                                                          "%s",
                                                          "%%",
                                                          "\\n",
                                                          "\n",
                                                          "\\'",
                                                          "\"$HOME\"",
                                                          "$(id)",
                                                          "`id`",
                                                          "~",
                                                          "#",
                                                          "{a,b}",
                                                          "*",
                                                          "\xC3",
                                                          "\xC0\xAF",
                                                          "\xED\xA0\x80",
                                                          "\xF4\x90\x80\x80",
                                                          "\xEF\xBF\xBE",
                                                          "\xEF\x98\x80"};
  // Both ends are included, so an index into an array has to stop at size() - 1.
  const auto pick = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
  };
  // Writes the lead byte, then the middle bytes, six bits apiece, and leaves the final six bits to
  // the shared return. 0x20AC gives E2, 82 and AC. It would encode a surrogate without complaint,
  // so callers have to keep those out.
  const auto utf8 = [](std::uint32_t code_point) {
    std::string bytes;
    if (code_point < 0x80) return std::string(1, static_cast<char>(code_point));
    if (code_point < 0x800) {
      bytes += static_cast<char>(0xC0 | code_point >> 6);
    } else if (code_point < 0x10000) {
      bytes += static_cast<char>(0xE0 | code_point >> 12);
      bytes += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | code_point >> 18);
      bytes += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
      bytes += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    }
    return bytes + static_cast<char>(0x80 | (code_point & 0x3F));
  };
  std::string argument;
  // Zero pieces is a wanted outcome: an empty argument must still arrive as an argument of its
  // own.
  for (std::uint32_t piece = pick(0, 12); piece > 0; --piece) {
    switch (pick(0, 5)) {
      // Two of the six choices lead here, so ASCII, with its control characters and shell syntax,
      // comes up most often. The range starts at 1 because an argument cannot hold a NUL.
      case 0:
      case 1:
        argument += static_cast<char>(pick(1, 0x7F));
        break;
      case 2: {
        const std::uint32_t code_point = pick(0x80, 0x10FFFF);
        // Surrogates have no valid UTF-8 form, so é takes their place. Their raw bytes come in
        // through the fragments instead.
        argument += utf8(code_point >= 0xD800 && code_point <= 0xDFFF ? 0xE9 : code_point);
        break;
      }
      case 3:
        argument += utf8(pick(0x80, 0x17F));  // C1 controls and Latin letters
        break;
      case 4:
        // A lone high byte is mostly invalid, but beside its neighbours it can also complete a
        // character by chance.
        argument += static_cast<char>(pick(0x80, 0xFF));
        break;
      default:
        argument += k_fragments[pick(0, k_fragments.size() - 1)];
        break;
    }
  }
  return argument;
}

// A login shell (the shell sshd hands the command to) and the shell that
// stands as /bin/sh, under a locale.
struct ShellPair {
  const char* name;
  const char* login_shell;
  // Pasted into the command as text, so it may be more than one word, as in "busybox sh".
  const char* sh;
  const char* locale;
};

class ArgumentsThroughLoginShells : public ::testing::TestWithParam<ShellPair> {};

// Sends 32 random arguments through the login shell to a script that prints each one followed by a
// NUL, and compares the output byte for byte. As no argument can hold a NUL, a split, joined or
// lost argument shifts the separators and shows up.
TEST_P(ArgumentsThroughLoginShells, ReachShByteForByte) {
  const ShellPair& pair = GetParam();
  // Seeding from the characters of the row's name gives that row the same arguments in every run,
  // so a failure can be repeated. Renaming a row changes its arguments.
  std::seed_seq seed(pair.name, pair.name + std::string(pair.name).size());
  std::mt19937 random(seed);
  std::vector<std::string> arguments;
  std::string expected;
  for (int i = 0; i < 32; ++i) {
    arguments.push_back(random_argument(random));
    // The NUL is added as a character, since the literal "\0" would count as an empty string and
    // add nothing.
    expected += arguments.back() + '\0';
  }
  // The shell's printf reads \000 as an octal escape for NUL and repeats its format until the
  // arguments run out.
  std::string command = command_for_any_login_shell("printf '%s\\000' \"$@\"\n", arguments);
  const std::string named_sh = "exec /bin/sh ";
  // The replacement below overwrites a fixed number of leading bytes, so the test stops here if
  // the command does not start with this text.
  ASSERT_EQ(command.rfind(named_sh, 0), 0u);
  command.replace(0, named_sh.size(), "exec " + std::string(pair.sh) + " ");
  std::vector<std::string> argv = {pair.login_shell, "-c", command};
  // busybox chooses which tool to be from its first argument, so sh must come before -c.
  if (argv[0] == "busybox") argv.insert(argv.begin() + 1, "sh");
  lab::ProcessOptions options;
  // LC_ALL overrides the other locale variables, so the row's locale holds whatever the machine
  // has set.
  options.environment["LC_ALL"] = pair.locale;
  const lab::ProcessResult result = lab::run_process(argv, options, std::chrono::seconds(30));
  EXPECT_EQ(result.out, expected);
  // A shell may complain and still pass the right bytes on, so its error output has to be empty as
  // well.
  EXPECT_EQ(result.err, "");
}

// The first rows vary the login shell and run it under both C and C.UTF-8, because a shell may
// split bytes into characters by its locale. The last ones keep dash as the login shell and vary
// the decoding shell. The row for bsd-csh is named csh because a test name cannot hold a hyphen.
INSTANTIATE_TEST_SUITE_P(
    Shells, ArgumentsThroughLoginShells,
    ::testing::Values(
        ShellPair{"bash", "bash", "/bin/sh", "C"}, ShellPair{"bash_utf8", "bash", "/bin/sh", "C.UTF-8"},
        ShellPair{"dash", "dash", "/bin/sh", "C"}, ShellPair{"dash_utf8", "dash", "/bin/sh", "C.UTF-8"},
        ShellPair{"zsh", "zsh", "/bin/sh", "C"}, ShellPair{"zsh_utf8", "zsh", "/bin/sh", "C.UTF-8"},
        ShellPair{"ksh93", "ksh93", "/bin/sh", "C"}, ShellPair{"ksh93_utf8", "ksh93", "/bin/sh", "C.UTF-8"},
        ShellPair{"mksh", "mksh", "/bin/sh", "C"}, ShellPair{"mksh_utf8", "mksh", "/bin/sh", "C.UTF-8"},
        ShellPair{"busybox", "busybox", "/bin/sh", "C"}, ShellPair{"busybox_utf8", "busybox", "/bin/sh", "C.UTF-8"},
        ShellPair{"tcsh", "tcsh", "/bin/sh", "C"}, ShellPair{"tcsh_utf8", "tcsh", "/bin/sh", "C.UTF-8"},
        ShellPair{"csh", "bsd-csh", "/bin/sh", "C"}, ShellPair{"csh_utf8", "bsd-csh", "/bin/sh", "C.UTF-8"},
        ShellPair{"fish", "fish", "/bin/sh", "C"}, ShellPair{"fish_utf8", "fish", "/bin/sh", "C.UTF-8"},
        // The shells a server may have as /bin/sh, which decodes the words.
        ShellPair{"sh_bash_utf8", "dash", "bash", "C.UTF-8"},
        ShellPair{"sh_busybox_utf8", "dash", "busybox sh", "C.UTF-8"},
        ShellPair{"sh_zsh_utf8", "dash", "zsh", "C.UTF-8"}, ShellPair{"sh_mksh_utf8", "dash", "mksh", "C.UTF-8"},
        ShellPair{"sh_ksh93_utf8", "dash", "ksh93", "C.UTF-8"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace remote_backup
