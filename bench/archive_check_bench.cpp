// The archive check alone over a file, read in pieces as a download
// arrives: the client CPU a run spends on it, apart from the transfer.
//
//   archive-check-bench FILE
//
// Prints the file's size, the check's user+system CPU seconds and what it
// found.

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "archive/archive_check.h"

namespace {

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  // A few SSH packets: what a read of the channel mostly brings.
  std::vector<char> piece(64 * 1024);
  remote_backup::ArchiveCheck check;
  std::uint64_t size = 0;
  double reading = 0;
  const double start = cpu_seconds();
  std::optional<remote_backup::ArchiveFault> fault;
  while (!fault) {
    const double before_read = cpu_seconds();
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto count = static_cast<std::size_t>(in.gcount());
    reading += cpu_seconds() - before_read;
    if (count == 0) break;
    size += count;
    fault = check.read(piece.data(), count);
  }
  if (!fault) fault = check.end();
  std::printf("size=%llu check_cpu_s=%.3f verdict=%s\n", static_cast<unsigned long long>(size),
              cpu_seconds() - start - reading, fault ? describe(*fault).c_str() : "whole");
  return fault ? 1 : 0;
}
