#include "log/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/text/display_columns.h"

namespace remote_backup {
namespace {

// spdlog's own level names are lower case; the log shows INFO and ERROR.
class LevelInCapitals : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& destination) override {
    const std::string_view name = message.level == spdlog::level::err ? "ERROR" : "INFO";
    destination.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelInCapitals>(); }
};

// The message, each line after the first indented: text from the server
// (tar's errors, a disconnect message) may hold line feeds, and a line of
// it must never read as a record of its own, in a file or in the journal,
// where each line is an entry. A final line feed stays as it is: the empty
// line it leaves forges nothing.
class MessageWithContinuations : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& destination) override {
    const std::string_view text(message.payload.data(), message.payload.size());
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos && end + 1 < text.size();
         end = text.find('\n', start)) {
      destination.append(text.data() + start, text.data() + end + 1);
      destination.append(k_continuation_indent.data(), k_continuation_indent.data() + k_continuation_indent.size());
      start = end + 1;
    }
    destination.append(text.data() + start, text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<MessageWithContinuations>(); }
};

constexpr std::string_view k_erase_line = "\r\x1b[K";

// A record that cannot be written (stderr closed, reader gone, disk full) is
// dropped: logging must never stop a backup.
void write_to_standard_error(const char* next, std::size_t left) {
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

// A status line needs a terminal that can return to the start of the line
// and erase it: not a file or a pipe, nor a terminal that TERM calls dumb.
bool can_draw_status_line() {
  if (!::isatty(STDERR_FILENO)) return false;
  const char* terminal = std::getenv("TERM");
  return terminal != nullptr && *terminal != '\0' && std::string_view(terminal) != "dumb";
}

// The status line without what would not fit on one line of the terminal,
// read anew at each drawing so a resized window is followed. The last column
// stays free: writing into it makes some terminals wrap. A terminal that
// reports no width gets the whole line.
std::string_view fit_to_terminal(std::string_view text) {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return text;
  return fit_to_columns(text, size.ws_col - 1u);
}

}  // namespace

// Writes each record with one write(2) under the sink's lock, so a record is
// one unit, and erases the status line first when one is shown.
class StandardErrorSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void show_status(std::string_view text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string line(k_erase_line);
    line.append(fit_to_terminal(text));
    write_to_standard_error(line.data(), line.size());
    status_shown_ = true;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t record;
    if (status_shown_) record.append(k_erase_line.data(), k_erase_line.data() + k_erase_line.size());
    status_shown_ = false;
    formatter_->format(message, record);
    write_to_standard_error(record.data(), record.size());
  }
  void flush_() override {}

 private:
  bool status_shown_ = false;
};

Log logger;

Log::Log() : records_(std::make_shared<spdlog::logger>("remote-backup")) {
  records_->set_level(spdlog::level::info);
  records_->flush_on(spdlog::level::info);
}

void Log::write_to(std::shared_ptr<spdlog::sinks::sink> sink) {
  sink->set_formatter(make_record_formatter());
  records_->sinks().assign({std::move(sink)});
}

void Log::info(std::string_view message) {
  records_->log(spdlog::level::info, spdlog::string_view_t(message.data(), message.size()));
}

void Log::error(std::string_view message) {
  error_written_ = true;
  records_->log(spdlog::level::err, spdlog::string_view_t(message.data(), message.size()));
}

bool Log::has_written_error() const {
  return error_written_;
}

void Log::status(std::string_view text) {
  if (status_sink_) status_sink_->show_status(text);
}

void setup_log() {
  auto sink = std::make_shared<StandardErrorSink>();
  logger.write_to(sink);
  if (can_draw_status_line()) logger.status_sink_ = std::move(sink);
}

std::unique_ptr<spdlog::formatter> make_record_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, std::string("\n"));
  formatter->add_flag<LevelInCapitals>('*');
  formatter->add_flag<MessageWithContinuations>('~');
  // %e is the milliseconds of the second, truncated.
  formatter->set_pattern("%Y-%m-%d %H:%M:%S,%e - %* - %~");
  return formatter;
}

}  // namespace remote_backup
