// The off-site step alone over one archive: encrypted by age, hashed on
// its way and uploaded by rclone to a throwaway SFTP server on loopback
// (the lab's), then checked and renamed there.
//
//   offsite-step-bench FOLDER ARCHIVE
//
// Prints the archive's size, the wall time, and the CPU seconds and peak
// resident size of this process (the runner's part: the pipe, the hashes)
// and of its children (age, rclone: their CPU summed, the largest peak).

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lab/sftp_remote.h"
#include "service/offsite_step.h"

namespace {

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
}

void print_usage(const char* who, int which) {
  rusage usage{};
  ::getrusage(which, &usage);
  std::printf("%s: cpu %.2f s (user %.2f, system %.2f), peak %ld KiB\n", who,
              seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), seconds_of(usage.ru_utime),
              seconds_of(usage.ru_stime), usage.ru_maxrss);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: offsite-step-bench FOLDER ARCHIVE\n");
    return 2;
  }
  const lab::SftpRemote remote;
  ::setenv("RCLONE_CONFIG", remote.rclone_config().c_str(), 1);
  const int folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    std::perror(argv[1]);
    return 2;
  }
  const auto everything = [](const std::vector<std::string>& names) { return names; };
  const auto started = std::chrono::steady_clock::now();
  const remote_backup::OffsiteOutcome outcome =
      remote_backup::copy_offsite(remote_backup::choose_offsite(remote.remote_path(), remote.age_recipients()), folder,
                                  {argv[2]}, everything, [](const std::string& line) { std::puts(line.c_str()); });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("archive: %ju bytes, wall %.2f s, %s\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(std::string(argv[1]) + "/" + argv[2])),
              took.count(), outcome.failed ? outcome.reason.c_str() : "copied and checked");
  print_usage("runner", RUSAGE_SELF);
  print_usage("children (cpu summed, peak of the largest)", RUSAGE_CHILDREN);
  return outcome.failed ? 1 : 0;
}
