#pragma once

#include <stdexcept>

namespace remote_backup {

// A failure of the SSH connection, a key, or a local file the remote work
// needs, with a description an operator can act on.
class RemoteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace remote_backup
