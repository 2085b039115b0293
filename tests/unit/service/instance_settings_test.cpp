// The tool's options and environment from an instance's file.

#include "service/instance_settings.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

TEST(InstanceSettings, ValuesLeftOutTakeTheUnitDefaults) {
  const InstanceSettings settings =
      read_instance_settings("srv\\x2ddata", {{"HOSTNAME", "nas"}, {"USERNAME", "backup"}}, InstancePaths{});
  EXPECT_EQ(settings.tool_arguments,
            (std::vector<std::string>{
                "--hostname=nas", "--port=22", "--username=backup",
                "--private-key=", "--remote-folder=", "--local-folder=/var/lib/remote-backup/archives/srv\\x2ddata"}));
  EXPECT_EQ(settings.state_folder, "/var/lib/remote-backup/state/srv\\x2ddata");
  EXPECT_EQ(settings.metrics_folder, "");
  EXPECT_EQ(settings.ping_url, "");
}

TEST(InstanceSettings, ValuesGivenArePassedAsGivenEachOneWord) {
  const InstanceSettings settings = read_instance_settings(
      "nas", {{"PORT", ""}, {"REMOTE_FOLDER", "/srv/my data --x"}, {"LOCAL_FOLDER", "-odd"}, {"KEEP_WEEKLY", " 4"}},
      InstancePaths{"/c", "/a", "/s"});
  EXPECT_EQ(settings.tool_arguments[1], "--port=");
  EXPECT_EQ(settings.tool_arguments[4], "--remote-folder=/srv/my data --x");
  EXPECT_EQ(settings.tool_arguments[5], "--local-folder=-odd");
  EXPECT_EQ(settings.local_folder, "-odd");
  EXPECT_EQ(settings.keep_weekly, " 4");
  EXPECT_EQ(instance_file_path("srv\\x2ddata", InstancePaths{"/c", "/a", "/s"}), "/c/srvx2ddata.conf");
}

TEST(ToolEnvironment, TheFileOverTheProcessAndNeverThePingAddress) {
  EXPECT_EQ(tool_environment({"PATH=/bin", "LANG=C", "PING_URL=inherited", "TZ=UTC"},
                             {{"LANG", "fr_FR.UTF-8"}, {"PING_URL", "https://secret"}, {"KEEP", "3"}}),
            (std::vector<std::string>{"PATH=/bin", "TZ=UTC", "LANG=fr_FR.UTF-8", "KEEP=3"}));
}

}  // namespace
}  // namespace remote_backup
