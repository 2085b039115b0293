#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace remote_backup {

using Elapsed = std::chrono::duration<double>;

// "0:05", "12:34", "1:02:03".
std::string format_duration(Elapsed duration);

// "512 o", "12,3 Kio", "1,0 Gio": binary units, French decimal comma.
std::string format_size(std::uint64_t bytes);

// "Téléchargement : 12,3 Mio / 1,0 Gio (1 %) – 85,2 Mio/s – reste 0:11"
std::string format_transfer_status(std::uint64_t received, std::uint64_t total, Elapsed elapsed);

// "Création de l'archive sur la machine distante… 0:05"
std::string format_wait_status(std::string_view waiting_for, Elapsed elapsed);

// Shows a status line on the log's terminal at most a few times a second.
class ProgressDisplay {
 public:
  ProgressDisplay();

  // Draws `text(elapsed)` unless the last drawing is too recent.
  void maybe_show(const std::function<std::string(Elapsed)>& text);

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_shown_;
};

}  // namespace remote_backup
