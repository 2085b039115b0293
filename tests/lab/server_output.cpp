#include "lab/server_output.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lab {
namespace {

// The bytes waiting in the pipe at `fd` of `pid`; 0 when it is no pipe.
int bytes_in_pipe(pid_t pid, int fd) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  std::error_code error;
  if (std::filesystem::read_symlink(link, error).string().rfind("pipe:", 0) != 0) return 0;
  // Opening the link opens the pipe itself, for reading, without taking
  // anything from it.
  const int pipe = ::open(link.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (pipe < 0) return 0;
  int waiting = 0;
  if (::ioctl(pipe, FIONREAD, &waiting) != 0) waiting = 0;
  ::close(pipe);
  return waiting;
}

// The command and state fields of /proc/PID/stat, and its parent.
struct ProcessState {
  std::string command;
  char state = '?';
  pid_t parent = 0;
};

ProcessState state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  ProcessState state;
  if (open == std::string::npos || close == std::string::npos) return state;
  state.command = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> state.state >> state.parent;
  return state;
}

// The nearest sshd above `pid`: the process that serves its connection.
pid_t serving_sshd(pid_t pid) {
  for (pid_t current = state_of(pid).parent; current > 1;) {
    const ProcessState state = state_of(current);
    if (state.command.rfind("sshd", 0) == 0) return current;
    current = state.parent;
  }
  return 0;
}

}  // namespace

bool server_output_delivered(pid_t command) {
  if (bytes_in_pipe(command, 1) > 0 || bytes_in_pipe(command, 2) > 0) return false;
  // Checked after the pipes: once they are empty, sshd has read what they
  // held, and asleep it has written it out.
  const pid_t sshd = serving_sshd(command);
  return sshd != 0 && state_of(sshd).state == 'S';
}

}  // namespace lab
