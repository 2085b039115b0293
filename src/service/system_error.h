#pragma once

#include <stdexcept>
#include <string>

namespace remote_backup {

// A failed C call of the service layer (a file, a process, a folder): what
// was being done, on what, and the system's reason.
class SystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws a SystemError saying "<what> : <strerror(error_number)>".
[[noreturn]] void throw_system_error(const std::string& what, int error_number);

// The system's text for an error number, in the C locale's words.
std::string system_reason(int error_number);

}  // namespace remote_backup
