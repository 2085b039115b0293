/*
 * Puts the system's text for an error number behind what was being done, and throws both.
 */
#include "service/system_error.h"

#include <cstring>

namespace remote_backup {

// Copied into a string at once, because a later strerror call may overwrite its buffer.
std::string system_reason(int error_number) {
  return std::strerror(error_number);
}

void throw_system_error(const std::string& what, int error_number) {
  throw SystemError(what + " : " + system_reason(error_number));
}

}  // namespace remote_backup
