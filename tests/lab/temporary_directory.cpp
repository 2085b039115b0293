/*
 * Gives tests a scratch directory and the small file helpers that work in it. The directory lives
 * as long as its object and outlasts it when the running test has failed. Reading and writing
 * throw on failure, while the waiting helpers poll and report a timeout through their return
 * value.
 */
#include "lab/temporary_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lab {

TemporaryDirectory::TemporaryDirectory() {
  // mkdtemp replaces the six X in place, so it needs a writable buffer, which afterwards holds the
  // real path.
  std::string pattern = "/tmp/remote-backup-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Other accounts (the server's test account) may need to look inside.
  ::chmod(pattern.c_str(), 0755);
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (::testing::Test::HasFailure()) {
    std::cerr << "kept for inspection: " << path_ << '\n';
    return;
  }
  // Taking an error code keeps remove_all from throwing out of the destructor for a file it cannot
  // delete.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& content, int mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
  // The mode is set by chmod afterwards because the umask limits a new file's mode and an existing
  // file keeps its old one.
  out.close();
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool file_exists(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a symbolic link whose target is missing still counts as
  // existing.
  return ::lstat(path.c_str(), &status) == 0;
}

void make_directory(const std::string& path, int mode) {
  std::filesystem::create_directories(path);
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool wait_for_file(const std::string& path) {
  // 1500 rounds of 20 ms make the thirty seconds.
  for (int i = 0; i < 1500; ++i) {
    if (file_exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

pid_t wait_for_pid_file(const std::string& path) {
  if (!wait_for_file(path)) return -1;
  return static_cast<pid_t>(std::stol(read_file(path)));
}

}  // namespace lab
