// The relay acts at an exact byte count: a cut by a reset or a FIN, a
// stall, or a callback with the link held.

#include "campaign/fault_relay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "lab/loopback_socket.h"

namespace {

using campaign::Direction;
using campaign::FaultRelay;
using campaign::LinkAction;

// A server socket and a client socket joined through a relay.
class RelayedPair {
 public:
  // The order matters: the relay connects to the server only once a client has come, so accept()
  // here waits for the worker to do so.
  RelayedPair() : listener_(lab::listen_on_loopback(1)), relay_(listener_.port) {
    client_ = lab::connect_to_loopback(relay_.port());
    server_ = ::accept(listener_.fd, nullptr, nullptr);
  }
  ~RelayedPair() {
    for (int fd : {client_, server_, listener_.fd}) ::close(fd);
  }
  FaultRelay& relay() { return relay_; }
  int client() const { return client_; }
  int server() const { return server_; }

 private:
  lab::LoopbackListener listener_;
  // Declared after listener_, whose port its constructor takes.
  FaultRelay relay_;
  int client_ = -1;
  int server_ = -1;
};

// Returns void because ASSERT_EQ needs it. The sizes used are small enough for one blocking send
// to take them whole.
void send_all(int fd, std::size_t size) {
  const std::string bytes(size, 'x');
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(size));
}

struct Received {
  std::size_t bytes = 0;
  int end = 0;  // 0: an orderly end (FIN), else the errno that ended it
};

// Reads until the other side's end, ten seconds at most.
Received read_to_the_end(int fd) {
  Received received;
  char buffer[4096];
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    // A timeout is reported as ETIMEDOUT, so a relay that hangs fails the test instead of blocking
    // it.
    if (::poll(&waiting, 1, 10'000) != 1) {
      received.end = ETIMEDOUT;
      return received;
    }
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      received.bytes += static_cast<std::size_t>(count);
    } else {
      received.end = count == 0 ? 0 : errno;
      return received;
    }
  }
}

TEST(FaultRelay, ResetsBothSidesAfterExactlyTheBytesAsked) {
  RelayedPair pair;
  // Armed before anything is sent, so the limit of 1000 is in force when the 4000 bytes arrive;
  // the other 3000 never reach the server.
  pair.relay().arm(Direction::client_to_server, 1000, LinkAction::reset);
  send_all(pair.client(), 4000);
  const Received at_server = read_to_the_end(pair.server());
  EXPECT_EQ(at_server.bytes, 1000u);
  EXPECT_EQ(at_server.end, ECONNRESET);
  EXPECT_EQ(read_to_the_end(pair.client()).end, ECONNRESET);
  EXPECT_TRUE(pair.relay().acted().done);
  EXPECT_EQ(pair.relay().acted().client_to_server, 1000u);
}

TEST(FaultRelay, EndsBothSidesWithAFinAfterExactlyTheBytesAsked) {
  RelayedPair pair;
  // The 1500 bytes past the count are dropped: once half closed, the relay no longer sends what it
  // holds. The server's side gets its FIN from the relay too, without the client having closed.
  pair.relay().arm(Direction::server_to_client, 500, LinkAction::fin);
  send_all(pair.server(), 2000);
  const Received at_client = read_to_the_end(pair.client());
  EXPECT_EQ(at_client.bytes, 500u);
  EXPECT_EQ(at_client.end, 0);
  EXPECT_EQ(read_to_the_end(pair.server()).end, 0);
}

TEST(FaultRelay, PassesOnAFinAndKeepsTheOtherWayOpen) {
  RelayedPair pair;
  ::shutdown(pair.client(), SHUT_WR);
  // The client's FIN has crossed before the server sends, so the 300 bytes show that the other
  // direction outlives it.
  EXPECT_EQ(read_to_the_end(pair.server()).end, 0);
  send_all(pair.server(), 300);
  ::shutdown(pair.server(), SHUT_WR);
  const Received at_client = read_to_the_end(pair.client());
  EXPECT_EQ(at_client.bytes, 300u);
  EXPECT_EQ(at_client.end, 0);
}

TEST(FaultRelay, StallsUntilReleasedThenResets) {
  RelayedPair pair;
  // Zero bytes is reached at once and the limit is 0 from here on, so the 100 bytes can't slip
  // through even if the worker hasn't acted yet.
  pair.relay().arm(Direction::client_to_server, 0, LinkAction::stall);
  send_all(pair.client(), 100);
  pollfd waiting{pair.server(), POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 300), 0) << "a stalled link passes nothing on";
  // The worker has been joined when this returns, so the reset is already on its way to the
  // server.
  pair.relay().release();
  const Received after = read_to_the_end(pair.server());
  EXPECT_EQ(after.bytes, 0u);
  EXPECT_EQ(after.end, ECONNRESET);
}

TEST(FaultRelay, CallsBackWithTheLinkHeldAtTheByte) {
  RelayedPair pair;
  std::uint64_t forwarded_then = 0;
  // The callback runs between two sends: it sees 10 bytes forwarded, then the other 40 and the FIN
  // follow. Reading to that FIN also ensures the callback has finished before its result is
  // checked.
  pair.relay().arm(Direction::client_to_server, 10, LinkAction::call,
                   [&] { forwarded_then = pair.relay().forwarded(Direction::client_to_server); });
  send_all(pair.client(), 50);
  ::shutdown(pair.client(), SHUT_WR);
  EXPECT_EQ(read_to_the_end(pair.server()).bytes, 50u);
  EXPECT_EQ(forwarded_then, 10u);
}

}  // namespace
