/*
 * Turns an instance's name into its assignments, settings and retention policy, each step fed by
 * the one before it, and switches the process to the instance's time zone on the way.
 */
#include "service/instance_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "service/file_descriptor.h"
#include "service/system_error.h"

namespace remote_backup {
namespace {

std::string read_whole_file(const std::string& path) {
  const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened < 0) throw_system_error("lecture de " + path, errno);
  // The temporary owner closes the descriptor even when reading throws.
  return read_to_end(FileDescriptor(opened), path, std::numeric_limits<std::size_t>::max());
}

}  // namespace

Instance read_instance(std::string_view instance, const InstancePaths& paths) {
  Instance read;
  read.assignments = read_environment_file_text(read_whole_file(instance_file_path(instance, paths)));
  read.settings = read_instance_settings(instance, read.assignments, paths);
  // Replaces an inherited TZ. tzset() runs either way, so callers must take local times after this
  // call.
  if (const auto zone = find_assignment(read.assignments, "TZ")) setenv("TZ", zone->c_str(), 1);
  tzset();
  const InstanceSettings& settings = read.settings;
  read.retention = read_retention_policy(RetentionSettings{settings.keep, settings.keep_daily, settings.keep_weekly,
                                                           settings.keep_monthly, settings.keep_yearly});
  return read;
}

}  // namespace remote_backup
