/*
 * Runs a Python HTTP server as a child process and reads back the requests it records, one file
 * each, in a folder both sides share. The constructor returns only once the server's port file is
 * there, since check_url needs the port.
 */
#include "lab/ping_server.h"

#include <signal.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace lab {

PingServer::PingServer(const std::string& answer) {
  make_directory(records_);
  const std::string port_file = directory_ / "port";
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"python3", REMOTE_BACKUP_LAB_FOLDER "/ping_server.py", answer, port_file, records_});
  // If this throws, ~PingServer does not run, but destroying process_ still kills the child.
  if (!wait_for_file(port_file)) throw std::runtime_error("the ping server did not start");
  port_ = std::stoi(read_file(port_file));
}

PingServer::~PingServer() {
  process_->send_signal(SIGKILL);
  process_->wait();
}

std::string PingServer::check_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + k_check_path;
}

std::vector<PingRequest> PingServer::requests() const {
  std::vector<PingRequest> requests;
  for (const std::string& name : names_in(records_)) {
    if (name.find('.') != std::string::npos) continue;  // one being written
    const std::string text = read_file(records_ + "/" + name);
    const std::size_t line_end = text.find('\n');
    const std::string first_line = text.substr(0, line_end);
    const std::size_t space = first_line.find(' ');
    // A record is the method, a space and the path on the first line, then the body.
    requests.push_back({first_line.substr(0, space), first_line.substr(space + 1), text.substr(line_end + 1)});
  }
  return requests;
}

// Polls 1500 times, 20 ms apart. The result can hold more than `count` requests, or fewer when
// time runs out.
std::vector<PingRequest> PingServer::wait_for_requests(std::size_t count) const {
  for (int attempt = 0; attempt < 1500; ++attempt) {
    std::vector<PingRequest> received = requests();
    if (received.size() >= count) return received;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return requests();
}

}  // namespace lab
