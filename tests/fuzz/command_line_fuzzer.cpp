// libFuzzer target for the command-line parser: arguments are the input
// split at NUL bytes. Besides not crashing, the parser must keep its
// promises about what it returns.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/command_line.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  const remote_backup::CommandLine line = remote_backup::parse_command_line(args);
  using Outcome = remote_backup::CommandLine::Outcome;
  require((line.outcome == Outcome::error) == !line.error_message.empty());
  for (const auto& secret : line.password_locations) {
    require(secret.index < args.size());
    require(secret.offset <= args[secret.index].size());
  }
  if (line.outcome == Outcome::run) {
    for (const auto& arg : args) require(arg != "--");
    if (line.parsed.password) require(!line.password_locations.empty());
  }
  return 0;
}
