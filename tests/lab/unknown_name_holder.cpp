/*
 * Binds a Unix stream socket to an abstract name in the constructor and keeps it until the
 * destructor closes it, which frees the name.
 */
#include "lab/unknown_name_holder.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace lab {

UnknownNameHolder::UnknownNameHolder(const std::string& name) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd_ < 0 || name.size() + 1 > sizeof address.sun_path) throw std::runtime_error("cannot hold " + name);
  // The zeroed byte left in front of the name is what makes it abstract: no file appears.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // Each byte within the length belongs to an abstract name, so padding zeros must not be counted
  // or another name would be held.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot hold " + name + ": already held");
  }
}

UnknownNameHolder::~UnknownNameHolder() {
  ::close(fd_);
}

}  // namespace lab
