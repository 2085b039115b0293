#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace campaign {

// A process of this world (its own process namespace, see own_world.sh).
struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  uid_t uid = 0;  // effective
  char state = '?';
  std::string command;  // comm
};

std::vector<ProcessInfo> processes();
std::vector<ProcessInfo> processes_of(uid_t uid);

// "name (pid 12, state S)" for each.
std::string shown(const std::vector<ProcessInfo>& list);

// The process that serves the TCP connection from 127.0.0.1:`remote_port`
// to 127.0.0.1:`local_port`: of the processes holding its socket, the one
// furthest down the tree (OpenSSH's monitor and its session child both
// hold it); 0 when none does.
pid_t connection_server(int local_port, int remote_port);

}  // namespace campaign
