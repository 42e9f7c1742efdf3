#pragma once
// The process's one HTTP client: a libsoup session that lives on its own thread
// and main context, so requests may be started from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/url.h"

typedef struct _GMainContext GMainContext;
typedef struct _SoupSession SoupSession;

namespace ambrel::net {

inline constexpr const char* kUnsupportedScheme = "unsupported URL scheme";

struct HttpHeader final {
  std::string name;
  std::string value;
};

struct HttpRequest final {
  std::string method;
  Url url;
  std::vector<HttpHeader> headers;  // added to the client's defaults
  std::vector<std::uint8_t> body;   // sent with its Content-Length
  // At most this many bytes of a refusal's body are kept; the rest is drained.
  std::size_t keptBodyLimit = SIZE_MAX;
};

struct HttpResponse final {
  unsigned status = 0;
  // Kept only for a status outside 200..299; a 2xx body is drained and dropped.
  std::string body;
  bool bodyReadFailed = false;
};

// Either a response or `error`, the client's description of why no response came.
struct HttpResult final {
  std::optional<HttpResponse> response;
  std::string error;
};

struct HttpClientOptions final {
  // When not empty, a PEM CA file trusted besides the system's store.
  std::string extraCaFile;
};

class HttpClient final {
 public:
  using Completion = std::function<void(HttpResult)>;

  // The process-wide client, created on first use (concurrent first callers wait
  // for the same one); the first caller's options apply. Never destroyed.
  static HttpClient& shared(const HttpClientOptions& options);

  // Sends `request` once. No redirect is followed (a 3xx is the answer) and no
  // time-out is set. `done` runs on the client's thread. A header that is not
  // valid fails the request before anything is sent. No error text carries the
  // URL's query.
  void send(HttpRequest request, Completion done);

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

 private:
  explicit HttpClient(const HttpClientOptions& options);

  GMainContext* context_ = nullptr;
  SoupSession* session_ = nullptr;
};

// RFC 9110 field-name (a token) and field-value (visible bytes, obs-text, SP, HTAB).
bool isValidHeaderName(std::string_view name);
bool isValidHeaderValue(std::string_view value);
std::string invalidHeaderValueError(std::string_view name);
std::string invalidHeaderNameError(std::string_view name);

// `text` with every occurrence of the URL's query (and the "?" before it) removed.
std::string withoutQuery(std::string text, const Url& url);

}  // namespace ambrel::net
