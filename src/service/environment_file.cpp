/*
 * Parses environment file text into name and value pairs, and maps an instance name to its
 * configuration file name. The reader feeds one character at a time to step(), which moves between
 * states and gathers key_ and value_. An unescaped line end after the "=" and outside quotes, or
 * the end of the text, hands both to finish_assignment, which trims, validates, stores and resets.
 * Lines that fail are dropped without an error. A reader serves one read(), since the result is
 * moved out.
 */
#include "service/environment_file.h"

#include <algorithm>

#include "base/text/utf8.h"

namespace remote_backup {
namespace {

constexpr std::string_view k_newline = "\n\r";
constexpr std::string_view k_whitespace = " \t\n\r";
constexpr std::string_view k_comment_start = "#;";
// What a backslash escapes inside double quotes, as in the shell.
constexpr std::string_view k_escaped_in_double_quotes = "\"\\`$";

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    // Length 0 is taken as bytes that don't decode; going on with it would loop forever.
    const std::size_t length = decode_utf8(text).length;
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

bool is_one_of(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

bool is_variable_name(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The state machine of systemd's env-file parser, character by character.
class EnvironmentFileReader {
 public:
  EnvironmentAssignments read(std::string_view text) {
    // systemd reads the file as one C string: a NUL ends it.
    text = text.substr(0, text.find('\0'));
    for (char c : text) step(c);
    if (state_ != State::pre_key && state_ != State::key && state_ != State::comment &&
        state_ != State::comment_escape) {
      // The text may end without a line end. What was read after the "=" still counts, even with a
      // quote left open, and only an unquoted value has its trailing blanks cut.
      finish_assignment(state_ == State::value);
    }
    return std::move(assignments_);
  }

 private:
  enum class State {
    pre_key,
    key,
    pre_value,
    value,
    value_escape,
    single_quoted,
    double_quoted,
    double_quoted_escape,
    comment,
    comment_escape
  };

  void step(char c) {
    switch (state_) {
      case State::pre_key:
        if (is_one_of(c, k_comment_start)) {
          state_ = State::comment;
        } else if (!is_one_of(c, k_whitespace)) {
          state_ = State::key;
          key_trailing_blank_ = std::string::npos;
          key_ += c;
        }
        break;
      case State::key:
        if (is_one_of(c, k_newline)) {
          state_ = State::pre_key;
          key_.clear();  // a line without "=" assigns nothing
        } else if (c == '=') {
          state_ = State::pre_value;
          value_trailing_blank_ = std::string::npos;
        } else {
          note_blank(c, key_, key_trailing_blank_);
          key_ += c;
        }
        break;
      case State::pre_value:
        if (is_one_of(c, k_newline)) {
          // No trimming: unquoted blanks were skipped in this state, so blanks at the value's end
          // came from inside quotes and must stay.
          finish_assignment(false);
        } else if (c == '\'') {
          // Quotes open only in this state. Once unquoted text has begun they are ordinary
          // characters, so a'b' keeps both of them.
          state_ = State::single_quoted;
        } else if (c == '"') {
          state_ = State::double_quoted;
        } else if (c == '\\') {
          state_ = State::value_escape;
        } else if (!is_one_of(c, k_whitespace)) {
          state_ = State::value;
          value_ += c;
        }
        break;
      case State::value:
        if (is_one_of(c, k_newline)) {
          finish_assignment(true);
        } else if (c == '\\') {
          state_ = State::value_escape;
          // Blanks before the backslash and the escaped character itself are then kept: a value of
          // "a", a backslash and a blank ends in that blank.
          value_trailing_blank_ = std::string::npos;
        } else {
          // Blanks go into the value at once, since more text may follow; the mark lets
          // finish_assignment cut only those at the end, so "a b  " becomes "a b".
          note_blank(c, value_, value_trailing_blank_);
          value_ += c;
        }
        break;
      case State::value_escape:
        state_ = State::value;
        if (!is_one_of(c, k_newline)) value_ += c;  // an escaped line end continues the line
        break;
      case State::single_quoted:
        if (c == '\'') {
          // Back to before the value, not to the next key: more text may follow on the line and is
          // joined on, so 'a' "b" gives ab.
          state_ = State::pre_value;
        } else {
          value_ += c;
        }
        break;
      case State::double_quoted:
        if (c == '"') {
          state_ = State::pre_value;
        } else if (c == '\\') {
          state_ = State::double_quoted_escape;
        } else {
          value_ += c;
        }
        break;
      case State::double_quoted_escape:
        state_ = State::double_quoted;
        // The backslash goes only before these characters: \$ gives $, while \d stays \d. An
        // escaped line feed vanishes together with its backslash.
        if (is_one_of(c, k_escaped_in_double_quotes)) {
          value_ += c;
        } else if (c != '\n') {
          value_ += '\\';
          value_ += c;
        }
        break;
      case State::comment:
        if (c == '\\') {
          state_ = State::comment_escape;
        } else if (is_one_of(c, k_newline)) {
          state_ = State::pre_key;
        }
        break;
      case State::comment_escape:
        // systemd 252: a comment ending in a backslash goes on on the next line.
        state_ = State::comment;
        break;
    }
  }

  // Where the blanks that end `text` so far begin, if it ends in blanks.
  static void note_blank(char c, const std::string& text, std::size_t& trailing_blank) {
    if (!is_one_of(c, k_whitespace)) {
      trailing_blank = std::string::npos;
    } else if (trailing_blank == std::string::npos) {
      // Only the first blank of a run is marked: for "KEY  " the mark stays 3, the length to cut
      // back to.
      trailing_blank = text.size();
    }
  }

  void finish_assignment(bool trim_value) {
    if (key_trailing_blank_ != std::string::npos) key_.resize(key_trailing_blank_);
    if (trim_value && value_trailing_blank_ != std::string::npos) value_.resize(value_trailing_blank_);
    // A rejected assignment changes nothing, so an earlier valid one of the same name stands.
    if (is_variable_name(key_) && is_valid_utf8(value_)) assign(std::move(key_), std::move(value_));
    key_.clear();
    value_.clear();
    state_ = State::pre_key;
  }

  void assign(std::string name, std::string value) {
    auto same = std::find_if(assignments_.begin(), assignments_.end(),
                             [&](const auto& assignment) { return assignment.first == name; });
    if (same != assignments_.end()) {
      // The last value wins, but it keeps the first one's place in the list.
      same->second = std::move(value);
    } else {
      assignments_.emplace_back(std::move(name), std::move(value));
    }
  }

  State state_ = State::pre_key;
  std::string key_;
  std::string value_;
  std::size_t key_trailing_blank_ = std::string::npos;
  std::size_t value_trailing_blank_ = std::string::npos;
  EnvironmentAssignments assignments_;
};

}  // namespace

EnvironmentAssignments read_environment_file_text(std::string_view text) {
  return EnvironmentFileReader().read(text);
}

std::optional<std::string> find_assignment(const EnvironmentAssignments& assignments, std::string_view name) {
  for (const auto& [assigned, value] : assignments) {
    if (assigned == name) return value;
  }
  return std::nullopt;
}

std::string environment_file_name(std::string_view instance) {
  std::string name;
  for (std::size_t index = 0; index < instance.size(); ++index) {
    // Drops the backslash and takes the next character as it is, so a doubled backslash becomes a
    // single one. A lone backslash at the end has nothing to escape and stays.
    if (instance[index] == '\\' && index + 1 < instance.size()) ++index;
    name += instance[index];
  }
  return name + ".conf";
}

}  // namespace remote_backup
