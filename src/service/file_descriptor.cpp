/*
 * Drains a descriptor into a string in chunks of up to 8192 bytes, retrying reads that a signal
 * interrupted.
 */
#include "service/file_descriptor.h"

#include <cerrno>

#include "service/system_error.h"

namespace remote_backup {

std::string read_to_end(const FileDescriptor& descriptor, const std::string& description, std::size_t largest) {
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(descriptor.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw_system_error("lecture de " + description, errno);
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    // Checked after the append: exactly `largest` bytes pass, one more throws.
    if (text.size() > largest) throw SystemError(description + " : fichier trop grand");
  }
}

}  // namespace remote_backup
