#pragma once
// An HTTPS server for tests: listens on 127.0.0.1 and ::1 (one port), with the
// test CA's certificate for *.storage.localhost, and records every request as
// it arrived on the wire (request target byte for byte, headers in order).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct _GCancellable GCancellable;
typedef struct _GSocketListener GSocketListener;
typedef struct _GSocketConnection GSocketConnection;
typedef struct _GTlsCertificate GTlsCertificate;

namespace ambrel::net::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ReceivedRequest final {
  std::string method;
  std::string target;  // path and query as sent
  HeaderList headers;
  std::string body;             // empty for a held body (only its size is kept)
  std::size_t bodySize = 0;
  std::size_t connection = 0;  // which connection carried it (1, 2, ...)

  // Every value of the header `name` (case-insensitive).
  std::vector<std::string> header(const std::string& name) const;
};

struct CannedReply final {
  unsigned status = 200;
  std::string body;
  HeaderList headers;
};

class TestHttpsServer final {
 public:
  TestHttpsServer();
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://HOST:PORT" + pathAndQuery.
  std::string url(const std::string& host, const std::string& pathAndQuery) const;

  // The answer for requests whose path (target before "?") is `path`; others get 200.
  void setReply(const std::string& path, CannedReply reply);
  // Answers wait until `count` requests are open at the same time (at most 30 s).
  void holdRepliesUntilConcurrent(std::size_t count);
  // PUT bodies are left unread, once their head has arrived, until releaseBodies()
  // (at most 120 s): the client stays in the middle of sending them.
  void holdBodies();
  void releaseBodies();
  // Waits (bounded) until `count` PUTs are held at the same time.
  bool waitForHeldBodies(std::size_t count, std::chrono::milliseconds bound);
  std::size_t heldBodies() const;

  // The next `count` requests that come on a connection that has already been
  // answered once are read whole, then the connection is closed unanswered (as a
  // server does that closes an idle connection just as the client reuses it).
  void dropRequestsOnReusedConnections(std::size_t count);
  std::size_t dropped() const;

  std::vector<ReceivedRequest> requests() const;
  std::size_t connections() const;
  std::size_t maxConcurrent() const;

  static std::string caFile();

 private:
  void acceptLoop();
  void serve(GSocketConnection* connection, std::size_t number);

  GCancellable* cancellable_ = nullptr;
  GSocketListener* listener_ = nullptr;
  GTlsCertificate* certificate_ = nullptr;
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> workers_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::pair<std::string, CannedReply>> replies_;
  std::size_t connections_ = 0;
  std::size_t open_ = 0;
  std::size_t maxConcurrent_ = 0;
  std::size_t holdUntil_ = 0;
  bool holdReached_ = false;  // once reached, no later request waits
  std::size_t toDrop_ = 0;
  std::size_t dropped_ = 0;
  bool holdBodies_ = false;
  std::size_t heldBodies_ = 0;
};

}  // namespace ambrel::net::testing
