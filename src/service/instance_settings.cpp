/*
 * Maps an instance's assignments to the runner's settings, the tool's command line and the tool's
 * environment. Folder paths come from InstancePaths and the instance's name, and the retention
 * counts stay text here, to be checked later. PING_URL is kept for the runner and held back from
 * the tool.
 */
#include "service/instance_settings.h"

#include <algorithm>

namespace remote_backup {
namespace {

constexpr std::string_view k_ping_url = "PING_URL";

// The fallback stands in for a variable the file does not assign.
std::string value_or(const EnvironmentAssignments& assignments, std::string_view name, std::string fallback) {
  return find_assignment(assignments, name).value_or(std::move(fallback));
}

std::string variable_name_of(std::string_view assignment) {
  // Cuts at the first "=", so "A=b=c" gives "A"; an entry without "=" is taken whole.
  return std::string(assignment.substr(0, assignment.find('=')));
}

}  // namespace

std::string instance_file_path(std::string_view instance, const InstancePaths& paths) {
  return paths.configuration_folder + "/" + environment_file_name(instance);
}

InstanceSettings read_instance_settings(std::string_view instance, const EnvironmentAssignments& assignments,
                                        const InstancePaths& paths) {
  InstanceSettings settings;
  settings.instance = instance;
  settings.local_folder = value_or(assignments, "LOCAL_FOLDER", paths.archives_folder + "/" + std::string(instance));
  // Unlike the local folder, this one cannot be changed from the instance's file.
  settings.state_folder = paths.state_folder + "/" + std::string(instance);
  // "=" joins each value to its option: a value that begins with a dash is
  // never read as an option.
  settings.tool_arguments = {
      "--hostname=" + value_or(assignments, "HOSTNAME", ""),
      "--port=" + value_or(assignments, "PORT", "22"),
      "--username=" + value_or(assignments, "USERNAME", ""),
      "--private-key=" + value_or(assignments, "PRIVATE_KEY", ""),
      "--remote-folder=" + value_or(assignments, "REMOTE_FOLDER", ""),
      "--local-folder=" + settings.local_folder,
  };
  settings.metrics_folder = value_or(assignments, "METRICS_FOLDER", "");
  settings.ping_url = value_or(assignments, k_ping_url, "");
  settings.keep = value_or(assignments, "KEEP", "");
  settings.keep_daily = value_or(assignments, "KEEP_DAILY", "");
  settings.keep_weekly = value_or(assignments, "KEEP_WEEKLY", "");
  settings.keep_monthly = value_or(assignments, "KEEP_MONTHLY", "");
  settings.keep_yearly = value_or(assignments, "KEEP_YEARLY", "");
  return settings;
}

// Builds the list so that the file wins over what was inherited: an inherited TZ=UTC is left out
// when the file sets TZ=Europe/Paris, and the tool gets one TZ entry, not two that disagree.
std::vector<std::string> tool_environment(const std::vector<std::string>& inherited,
                                          const EnvironmentAssignments& assignments) {
  std::vector<std::string> environment;
  for (const std::string& assignment : inherited) {
    const std::string name = variable_name_of(assignment);
    if (name != k_ping_url && !find_assignment(assignments, name)) environment.push_back(assignment);
  }
  for (const auto& [name, value] : assignments) {
    // The second place where PING_URL is held back: the loop above drops an inherited one, this
    // test the file's.
    if (name != k_ping_url) environment.push_back(name + "=" + value);
  }
  return environment;
}

}  // namespace remote_backup
