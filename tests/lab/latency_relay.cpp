/*
 * Accepts loopback connections and forwards their bytes to a server port, each chunk after a fixed
 * delay. One thread accepts; every connection then has two DelayedDirection objects, each with a
 * reader that queues chunks and a writer that sends them when due. Shutdown runs from the outside
 * in: the acceptor is joined first, then each connection shuts its sockets down, joins its threads
 * and closes the descriptors.
 */
#include "lab/latency_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <vector>

#include "lab/loopback_socket.h"

namespace lab {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t k_chunk_size = 64 * 1024;

// Without Nagle's algorithm a small chunk (a window adjustment, an
// acknowledgement) leaves when it is due, not after the next one.
void send_at_once(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// send may take only part of the data, so it repeats from where it stopped; MSG_NOSIGNAL turns a
// vanished peer into an error instead of a SIGPIPE.
bool send_all(int fd, const std::vector<char>& data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t sent = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

// One direction of a connection: a reader that stamps each chunk with the
// time it is due, and a writer that hands it on at that time. An empty chunk
// stands for the end of the stream.
class DelayedDirection {
 public:
  DelayedDirection(int from, int to, std::chrono::milliseconds delay)
      : from_(from), to_(to), delay_(delay), reader_([this] { read_chunks(); }), writer_([this] { write_chunks(); }) {}
  // stop wakes only the writer. The reader leaves when its read returns, so the sockets must be
  // shut down beforehand, as ~Connection does.
  ~DelayedDirection() {
    stop();
    reader_.join();
    writer_.join();
  }
  DelayedDirection(const DelayedDirection&) = delete;
  DelayedDirection& operator=(const DelayedDirection&) = delete;

  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ready_.notify_all();
  }
  bool finished() const { return finished_; }

 private:
  struct Chunk {
    Clock::time_point due;
    std::vector<char> data;
  };

  void read_chunks() {
    std::vector<char> buffer(k_chunk_size);
    for (;;) {
      const ssize_t count = ::read(from_, buffer.data(), buffer.size());
      // A read error (-1) becomes an empty chunk, just like end of file, so the writer handles
      // both the same way.
      std::vector<char> data(buffer.begin(), buffer.begin() + std::max<ssize_t>(count, 0));
      std::lock_guard lock(mutex_);
      // Stamped on arrival, so delays overlap rather than add up: with 50 ms, chunks read at 0 and
      // 10 ms are due at 50 and 60 ms.
      chunks_.push_back({Clock::now() + delay_, std::move(data)});
      ready_.notify_all();
      if (count <= 0) return;
    }
  }

  void write_chunks() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stopping_ || !chunks_.empty(); });
      if (stopping_) break;
      const Clock::time_point due = chunks_.front().due;
      // New chunks also notify ready_, but the predicate lets only a stop cut the wait short;
      // false means the chunk is due.
      if (ready_.wait_until(lock, due, [&] { return stopping_.load(); })) break;
      Chunk chunk = std::move(chunks_.front());
      chunks_.pop_front();
      // Sending can block, so the lock is released to let the reader go on queueing.
      lock.unlock();
      const bool end = chunk.data.empty();
      // A failed write ends both sides' reads, and with them the connection.
      if (end || !send_all(to_, chunk.data)) {
        ::shutdown(to_, SHUT_WR);
        // Ends this direction's reader, which would otherwise go on queueing chunks that nobody
        // sends.
        if (!end) ::shutdown(from_, SHUT_RD);
        break;
      }
      lock.lock();
    }
    finished_ = true;
  }

  int from_;
  int to_;
  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Chunk> chunks_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  // The threads are declared last because they start at once and use the members above, which must
  // be constructed by then.
  std::thread reader_;
  std::thread writer_;
};

}  // namespace

class LatencyRelay::Connection {
 public:
  Connection(int client, int server, std::chrono::milliseconds delay)
      : client_(client), server_(server), upstream_(client, server, delay), downstream_(server, client, delay) {}
  ~Connection() {
    // Makes blocked reads and sends return, without which the joins in the directions' destructors
    // could wait forever.
    for (int fd : {client_, server_}) ::shutdown(fd, SHUT_RDWR);
    upstream_.stop();
    downstream_.stop();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool finished() const { return upstream_.finished() && downstream_.finished(); }

 private:
  // Closed last, after both directions' threads have ended.
  struct Sockets {
    int client;
    int server;
    ~Sockets() {
      ::close(client);
      ::close(server);
    }
  };
  int client_;
  int server_;
  // Declared before the directions and so destroyed after them: a descriptor closed while a thread
  // still used it could be reused for another connection.
  Sockets sockets_{client_, server_};
  DelayedDirection upstream_;
  DelayedDirection downstream_;
};

LatencyRelay::LatencyRelay(int server_port, std::chrono::milliseconds one_way_delay)
    : server_port_(server_port), delay_(one_way_delay) {
  const LoopbackListener listener = listen_on_loopback(8);
  listener_ = listener.fd;
  port_ = listener.port;
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot start the latency relay");
  }
  // Started last, as the thread uses the listener and the wake pipe.
  acceptor_ = std::thread([this] { accept_connections(); });
}

LatencyRelay::~LatencyRelay() {
  // The byte in the pipe wakes the poll, which has no timeout of its own. After the join nothing
  // else touches connections_, so it is cleared without the lock.
  stopping_ = true;
  (void)!::write(wake_[1], "x", 1);
  acceptor_.join();
  connections_.clear();
  for (int fd : {listener_, wake_[0], wake_[1]}) ::close(fd);
}

void LatencyRelay::accept_connections() {
  pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!stopping_ && ::poll(waiting, 2, -1) > 0 && !waiting[1].revents) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = connect_to_loopback(server_port_);
    if (server < 0) {
      ::close(client);
      continue;
    }
    send_at_once(client);
    send_at_once(server);
    std::lock_guard lock(connections_mutex_);
    // Finished connections are dropped here, when a new one arrives, or at the latest by the
    // relay's destructor.
    connections_.remove_if([](const auto& connection) { return connection->finished(); });
    connections_.push_back(std::make_unique<Connection>(client, server, delay_));
  }
}

}  // namespace lab
