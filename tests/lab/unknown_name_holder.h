#pragma once

#include <string>

namespace lab {

// Holds an abstract socket name as any local user can: bound, not
// listening, so no one can tell who holds it (the tool's own claims
// listen, which lets a run know another run of its user).
class UnknownNameHolder {
 public:
  explicit UnknownNameHolder(const std::string& name);
  ~UnknownNameHolder();
  UnknownNameHolder(const UnknownNameHolder&) = delete;
  UnknownNameHolder& operator=(const UnknownNameHolder&) = delete;

 private:
  int fd_;
};

}  // namespace lab
