#include "net/tests/support/test_https_server.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <strings.h>

namespace ambrel::net::testing {
namespace {

// Folds ASCII letters byte by byte; the cast to unsigned char keeps std::tolower defined for bytes
// above 0x7F. Used to compare header names without regard to case.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Strips only spaces and tabs from both ends, so " 12\t" gives "12", and a value made only of
// blanks gives "".
std::string trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const auto end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

// Reason phrase for the status line; any code not listed gets "Status", so 418 is sent as
// "HTTP/1.1 418 Status".
const char* reason(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

bool bindBoth(GSocketListener* listener, std::uint16_t& port) {
  GSocketAddress* v4 = g_inet_socket_address_new_from_string("127.0.0.1", 0);
  GSocketAddress* effective = nullptr;
  const bool ok4 = g_socket_listener_add_address(listener, v4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                                 nullptr, &effective, nullptr);
  g_object_unref(v4);
  if (!ok4) return false;
  // `effective` holds the address actually bound, which is the only place the chosen port can be
  // read; the caller owns that reference, hence the unref.
  port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
  g_object_unref(effective);
  GSocketAddress* v6 = g_inet_socket_address_new_from_string("::1", port);
  const bool ok6 = g_socket_listener_add_address(listener, v6, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                                 nullptr, nullptr, nullptr);
  g_object_unref(v6);
  return ok6;
}

}  // namespace

// Scans every header in arrival order and keeps each matching value, so a header sent twice yields
// two entries and an absent one yields an empty vector.
std::vector<std::string> ReceivedRequest::header(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) values.push_back(value);
  return values;
}

// Built from the same compile-time directory the constructor loads the server certificate and key
// from.
std::string TestHttpsServer::caFile() { return std::string(AMBREL_TEST_CERT_DIR) + "/ca.pem"; }

TestHttpsServer::TestHttpsServer() {
  const std::string dir = AMBREL_TEST_CERT_DIR;
  GError* error = nullptr;
  // The certificate and its key come from one directory; on failure the GError text, when present,
  // goes into the exception and the error is freed first.
  certificate_ = g_tls_certificate_new_from_files((dir + "/server.pem").c_str(), (dir + "/server.key").c_str(), &error);
  if (!certificate_) {
    const std::string text = error ? error->message : "certificate";
    g_clear_error(&error);
    throw std::runtime_error("test certificate: " + text);
  }
  // Up to 20 fresh listeners are tried; a failed one is closed and released before the next try,
  // and the loop stops at the first one that binds both addresses.
  for (int attempt = 0; attempt < 20 && !listener_; ++attempt) {
    GSocketListener* listener = g_socket_listener_new();
    if (bindBoth(listener, port_)) {
      listener_ = listener;
    } else {
      g_socket_listener_close(listener);
      g_object_unref(listener);
    }
  }
  if (!listener_) throw std::runtime_error("no loopback port for the test server");
  // Created before the accept thread starts, because acceptLoop and every worker pass it to their
  // blocking calls.
  cancellable_ = g_cancellable_new();
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// Teardown order matters: cancelling first makes blocked accept, handshake, read and write calls
// return; clearing both holds and notifying wakes any worker parked on changed_; the acceptor is
// joined before workers_ is taken, so no new worker can be added after the swap.
TestHttpsServer::~TestHttpsServer() {
  g_cancellable_cancel(cancellable_);
  {
    std::lock_guard lock(mutex_);
    holdUntil_ = 0;
    holdBodies_ = false;
  }
  changed_.notify_all();
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The list is swapped out under the lock but joined outside it, since workers still take
    // mutex_ on their way out and would deadlock otherwise.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  g_socket_listener_close(listener_);
  g_object_unref(listener_);
  g_object_unref(cancellable_);
  g_object_unref(certificate_);
}

std::string TestHttpsServer::url(const std::string& host, const std::string& pathAndQuery) const {
  return "https://" + host + ":" + std::to_string(port_) + pathAndQuery;
}

// Entries are appended, not replaced; serve keeps the last match, so setting the same path twice
// makes the later reply win.
void TestHttpsServer::setReply(const std::string& path, CannedReply reply) {
  std::lock_guard lock(mutex_);
  replies_.emplace_back(path, std::move(reply));
}

// A count of 0 turns the wait off. Once the count has been reached, holdReached_ stays set, so
// raising it later has no effect.
void TestHttpsServer::holdRepliesUntilConcurrent(std::size_t count) {
  std::lock_guard lock(mutex_);
  holdUntil_ = count;
}

void TestHttpsServer::holdBodies() {
  std::lock_guard lock(mutex_);
  holdBodies_ = true;
}

void TestHttpsServer::releaseBodies() {
  {
    std::lock_guard lock(mutex_);
    holdBodies_ = false;
  }
  changed_.notify_all();
}

// The predicate is checked under mutex_ and re-checked on every notify from serve; returns false
// if `bound` passes first.
bool TestHttpsServer::waitForHeldBodies(std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return heldBodies_ >= count; });
}

std::size_t TestHttpsServer::heldBodies() const {
  std::lock_guard lock(mutex_);
  return heldBodies_;
}

// Returns a copy taken under the lock, so the caller's vector does not change while workers keep
// recording.
std::vector<ReceivedRequest> TestHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TestHttpsServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Only requests after the first one on a connection count toward this; the first request on any
// connection is always answered.
void TestHttpsServer::dropRequestsOnReusedConnections(std::size_t count) {
  std::lock_guard lock(mutex_);
  toDrop_ = count;
}

std::size_t TestHttpsServer::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

std::size_t TestHttpsServer::maxConcurrent() const {
  std::lock_guard lock(mutex_);
  return maxConcurrent_;
}

// A null connection ends the loop; with no GError requested, cancellation and any other accept
// failure look the same here. Connection numbers start at 1 and follow accept order.
void TestHttpsServer::acceptLoop() {
  for (;;) {
    GSocketConnection* connection = g_socket_listener_accept(listener_, nullptr, cancellable_, nullptr);
    if (!connection) return;  // cancelled
    std::lock_guard lock(mutex_);
    const std::size_t number = ++connections_;
    // The worker is registered under the same lock as the counter, so the destructor's swap sees
    // every thread this loop has started.
    workers_.emplace_back([this, connection, number] { serve(connection, number); });
  }
}

// Handles one connection until the client closes it, a read or write fails, a request is dropped,
// or the server is cancelled. Requests are served strictly in turn on the connection, so bytes
// left over after one request stay in `buffer` for the next.
void TestHttpsServer::serve(GSocketConnection* connection, std::size_t number) {
  GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(connection), certificate_, nullptr);
  // The TLS stream keeps the base connection it wraps, so this function's own reference can be
  // dropped right away.
  g_object_unref(connection);
  if (!tls) return;
  GInputStream* in = g_io_stream_get_input_stream(tls);
  GOutputStream* out = g_io_stream_get_output_stream(tls);
  std::string buffer;
  char chunk[16 * 1024];
  // Appends one read of up to 16 KiB to `buffer`; a return of 0 (peer closed) or -1 (error or
  // cancellation) reports false, which ends the connection.
  auto fill = [&]() -> bool {
    const gssize n = g_input_stream_read(in, chunk, sizeof chunk, cancellable_, nullptr);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };

  // Counts requests fully read on this connection; the drop rule uses it to tell a reused
  // connection from a fresh one.
  std::size_t readHere = 0;
  if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), cancellable_, nullptr)) {
    for (;;) {
      std::size_t headEnd;
      bool open = true;
      // Reads until the blank line that ends the head; `open` is only assigned when more data is
      // needed, so it stays true if the head is already buffered.
      while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos && (open = fill())) {
      }
      if (!open) break;
      ReceivedRequest request;
      request.connection = number;
      const std::string head = buffer.substr(0, headEnd);
      // Removes the head and its four-byte terminator, leaving body bytes and any following
      // request in the buffer.
      buffer.erase(0, headEnd + 4);
      std::size_t lineEnd = head.find("\r\n");
      const std::string requestLine = head.substr(0, lineEnd);
      // Method is the text before the first space and target the text between the first and last
      // space, e.g. "GET /a?b HTTP/1.1" gives sp1 3, sp2 8 and target "/a?b".
      const auto sp1 = requestLine.find(' ');
      const auto sp2 = requestLine.rfind(' ');
      request.method = requestLine.substr(0, sp1);
      request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t contentLength = 0;
      // Each pass takes the text from the current CRLF to the next one, or to the end of the head
      // for the last line. Lines without a colon are skipped, names keep their case, and if
      // Content-Length repeats the last one wins. With no Content-Length the body length is 0.
      while (lineEnd != std::string::npos) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        lineEnd = next;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        if (lower(line.substr(0, colon)) == "content-length") contentLength = std::stoul(trim(line.substr(colon + 1)));
      }
      bool held = false;
      {
        std::unique_lock lock(mutex_);
        // Only PUT requests are held. The count rises and is announced before the wait, so
        // waitForHeldBodies can see several uploads stalled at once; it drops again when
        // releaseBodies, the destructor or the 120 s bound ends the wait.
        if (holdBodies_ && request.method == "PUT") {
          held = true;
          ++heldBodies_;
          changed_.notify_all();
          changed_.wait_for(lock, std::chrono::seconds(120), [&] { return !holdBodies_; });
          --heldBodies_;
        }
      }
      if (held) {
        // Counted, not kept: held bodies are large.
        std::size_t read = std::min(buffer.size(), contentLength);
        // Body bytes already buffered are consumed first, and the rest are read and thrown away
        // until Content-Length is met; request.body stays empty and only bodySize is set.
        buffer.erase(0, read);
        while (read < contentLength && (open = fill())) {
          const std::size_t take = std::min(buffer.size(), contentLength - read);
          read += take;
          buffer.erase(0, take);
        }
        if (!open) break;
        request.bodySize = read;
      } else {
        // Keeps reading until the whole body is buffered; a close before that ends the connection
        // without recording the request.
        while (buffer.size() < contentLength && (open = fill())) {
        }
        if (!open) break;
        // Only Content-Length bytes are taken, so extra bytes remain as the start of the next
        // request.
        request.body = buffer.substr(0, contentLength);
        request.bodySize = contentLength;
        buffer.erase(0, contentLength);
      }

      ++readHere;
      {
        std::lock_guard lock(mutex_);
        // A request dropped here has been read whole but is never recorded and never answered, and
        // the connection closes. For example, with a count of 1 the second request on a connection
        // is dropped and a third on another connection is served.
        if (readHere > 1 && toDrop_ > 0) {
          --toDrop_;
          ++dropped_;
          break;
        }
      }
      CannedReply reply;
      {
        std::unique_lock lock(mutex_);
        // The reply is chosen by the target up to "?", so "/k?x=1" matches setReply("/k", ...);
        // with no match the default CannedReply (200, empty body) is sent.
        const std::string path = request.target.substr(0, request.target.find('?'));
        for (const auto& [p, r] : replies_)
          if (p == path) reply = r;
        requests_.push_back(request);
        // open_ counts requests that have been recorded but whose reply is not yet written;
        // maxConcurrent_ keeps its highest value.
        ++open_;
        maxConcurrent_ = std::max(maxConcurrent_, open_);
        // With holdUntil_ 3, the first two requests wait here; the third sets holdReached_ and its
        // notify releases all three, and later requests no longer wait.
        if (holdUntil_ != 0 && open_ >= holdUntil_) holdReached_ = true;
        changed_.notify_all();
        // The wait also ends after 30 s, or when the count is reset to 0, which the destructor
        // does.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return holdUntil_ == 0 || holdReached_; });
      }
      std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
      // Content-Length is added for every status but 204, with the body size in bytes; canned
      // headers go out before it in the order given.
      if (reply.status != 204) response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      response += "\r\n" + reply.body;
      // Passing the cancellable lets the destructor interrupt a write the client is not reading.
      const bool written =
          g_output_stream_write_all(out, response.data(), response.size(), nullptr, cancellable_, nullptr);
      {
        std::lock_guard lock(mutex_);
        // The request leaves the open count whether or not the write succeeded, so a failed write
        // does not inflate later concurrency counts.
        --open_;
      }
      if (!written) break;
    }
  }
  // Reached on every exit path after the TLS stream exists, including a failed handshake.
  g_io_stream_close(tls, nullptr, nullptr);
  g_object_unref(tls);
}

}  // namespace ambrel::net::testing
