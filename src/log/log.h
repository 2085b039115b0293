#pragma once

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <atomic>
#include <memory>
#include <string_view>

namespace remote_backup {

// The program's log: complete French messages at INFO or ERROR, one record
// each, written and flushed at once. Messages are never formatted again, so
// percent signs and braces in inserted values come out unchanged.
class Log {
 public:
  Log();

  // Sends every record to `sink` from now on, in the program's record layout.
  void write_to(std::shared_ptr<spdlog::sinks::sink> sink);

  void info(std::string_view message);
  void error(std::string_view message);

  // Whether any ERROR record was made: the run's outcome for the exit status.
  bool has_written_error() const;

  // A live status line on the terminal (progress of a long step), redrawn in
  // place, cut to the terminal's width and erased before the next record.
  // Nothing is shown unless standard error is a terminal other than a dumb
  // one, so logs in files, pipes and dumb terminals hold records only.
  bool shows_status() const { return status_sink_ != nullptr; }
  void status(std::string_view text);

 private:
  friend void setup_log();

  std::shared_ptr<spdlog::logger> records_;
  std::shared_ptr<class StandardErrorSink> status_sink_;
  std::atomic<bool> error_written_{false};
};

// The program-wide log.
extern Log logger;

// Points `logger` at standard error. Called once at start-up.
void setup_log();

// What starts each line of a record after its first: no line that is not
// a record starts like one.
constexpr std::string_view k_continuation_indent = "    ";

// "YYYY-MM-DD HH:MM:SS,mmm - LEVEL - message" in local time, each line of
// the message after the first starting with k_continuation_indent.
std::unique_ptr<spdlog::formatter> make_record_formatter();

}  // namespace remote_backup
