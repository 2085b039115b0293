// Runs whose connection fails before any login: a closed port, ports
// outside the TCP range, names that do not resolve. Each writes exactly
// the archive name, the general error and the closing record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lab/backup_fixture.h"

namespace {

using ::testing::HasSubstr;

struct ConnectionFailureCase {
  const char* name;
  std::string hostname;
  int port;
  const char* says;
};

class ConnectionFailure : public lab::BackupFixture, public ::testing::WithParamInterface<ConnectionFailureCase> {};

TEST_P(ConnectionFailure, WritesExactlyThreeRecords) {
  EXPECT_THAT(lab::expect_general_error(run({.hostname = GetParam().hostname, .port = GetParam().port})),
              HasSubstr(GetParam().says));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionFailure,
    ::testing::Values(ConnectionFailureCase{"closed_port", "127.0.0.1", 1,  // nothing listens on port 1 here
                                            "Connection refused"},
                      ConnectionFailureCase{"port_zero", "127.0.0.1", 0, "outside the TCP port range"},
                      ConnectionFailureCase{"port_above_range", "127.0.0.1", 65536, "outside the TCP port range"},
                      ConnectionFailureCase{"negative_port", "127.0.0.1", -22, "outside the TCP port range"},
                      ConnectionFailureCase{"unresolvable_host", "no-such-host.invalid", 22, "cannot resolve"},
                      ConnectionFailureCase{"empty_host", "", 22, "cannot resolve"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
