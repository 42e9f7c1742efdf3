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

// A request body streamed from an open file: `length` bytes from its start,
// read as they are sent, so the file is never held in memory. The request owns
// `fd` and closes it when it ends.
struct FileBody final {
  int fd = -1;
  std::uint64_t length = 0;
};

struct HttpRequest final {
  std::string method;
  Url url;
  std::vector<HttpHeader> headers;  // added to the client's defaults
  std::vector<std::uint8_t> body;   // sent with its Content-Length
  // At most this many bytes of a refusal's body are kept; the rest is drained.
  std::size_t keptBodyLimit = SIZE_MAX;
  // Keep the body of a 2xx answer too. A body longer than `maxBodySize` (by its
  // Content-Length or as it arrives) fails the request with kBodyTooLarge.
  bool keepSuccessBody = false;
  std::size_t maxBodySize = SIZE_MAX;
  // Progress of a kept 2xx body, on the client's thread: its announced length
  // (0 when unknown), then each chunk's length.
  std::function<void(std::uint64_t contentLength)> onStarted{};
  std::function<void(std::size_t chunkLength)> onChunk{};
  std::optional<FileBody> fileBody{};  // sent instead of `body` when set
};

inline constexpr const char* kBodyTooLarge = "the answer is larger than allowed";
// The file of a request body could not be opened again to resend it.
inline constexpr const char* kRequestBodyUnreadable = "the request body could not be read again";

struct HttpResponse final {
  unsigned status = 0;
  std::string reason;  // the status line's reason phrase
  // Kept for a status outside 200..299, and for a 2xx with keepSuccessBody;
  // otherwise drained and dropped.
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

  // The process-wide client for `options` (one per distinct trust), created on
  // first use (concurrent first callers wait for the same one). Never destroyed.
  static HttpClient& shared(const HttpClientOptions& options);

  // Sends `request` once. No redirect is followed (a 3xx is the answer) and no
  // time-out is set. The client caps no connections: a request that finds no
  // idle connection to its host opens one at once. `done` runs on the client's thread. A header that is not
  // valid fails the request before anything is sent. No error text carries the
  // URL's query.
  void send(HttpRequest request, Completion done);
  // The same, waiting for the result (never on the client's own thread).
  HttpResult sendAndWait(HttpRequest request);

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
