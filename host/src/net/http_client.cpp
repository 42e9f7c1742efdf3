/*
 * Runs HTTP requests on a libsoup session that belongs to a dedicated thread with its own main
 * context. send() wraps a request in a Job and posts it to that context as an idle source. On that
 * thread, start() validates the request, builds the SoupMessage and begins sending. sent() then
 * records the status, readNext and chunkRead drain the body in fixed chunks, and the stream is
 * closed before the Completion runs. Each step releases the Job into the next async callback,
 * which takes it back into a unique_ptr, so the Job has a single owner at any moment.
 */
#include "net/http_client.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <utility>

#include "framework/file_range_stream.h"
#include "net/either_tls_database.h"

namespace ambrel::net {
namespace {

// No cap of the client's own (libsoup's defaults are 2 per host and 10 in all):
// the callers limit their requests, and every request gets a connection at once,
// so uploads held open by one storage host never queue requests behind them.
constexpr int kMaxConnectionsPerHost = G_MAXINT;
constexpr int kMaxConnections = G_MAXINT;
// Size of each asynchronous read. `chunk` is sized to it before every read.
constexpr gsize kReadChunk = 64 * 1024;

// State of one request across its callbacks, touched only by whichever callback currently owns it,
// always on the client's thread.
struct Job final {
  Job(HttpRequest r, HttpClient::Completion d) : request(std::move(r)), done(std::move(d)) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  HttpRequest request;
  HttpClient::Completion done;
  SoupMessage* message = nullptr;
  GInputStream* stream = nullptr;
  HttpResponse response;
  // keepBody is set for a status outside 200..299, and keepSuccess for a 2xx whose request asked
  // to keep the body. When neither is set, the chunks are read and dropped.
  bool keepBody = false;
  bool keepSuccess = false;
  std::vector<char> chunk;
  // One cancellable per job, shared by the send and every read, so cancelling it stops whichever
  // operation is pending.
  GCancellable* cancel = g_cancellable_new();
  // The request body, kept so that it can be given again when libsoup restarts
  // the message (it drops the body then, e.g. to resend on a new connection).
  int bodyFile = -1;
  std::uint64_t bodyFileLength = 0;
  GBytes* bodyBytes = nullptr;
  // Set when the body cannot be given again. sent() then reports kRequestBodyUnreadable, whatever
  // the session returned.
  bool bodyLost = false;

  ~Job() {
    if (bodyFile >= 0) close(bodyFile);
    g_clear_pointer(&bodyBytes, g_bytes_unref);
    // The handler bound to this Job is disconnected before the message reference is dropped, so a
    // later "restarted" emission cannot reach a destroyed Job.
    if (message) g_signal_handlers_disconnect_by_data(message, this);
    g_clear_object(&stream);
    g_clear_object(&message);
    g_clear_object(&cancel);
  }
};

// Every error text passes through withoutQuery here, so no failure reports the URL's query.
void finishWithError(std::unique_ptr<Job> job, const std::string& error) {
  HttpResult result;
  result.error = withoutQuery(error, job->request.url);
  job->done(std::move(result));
}

void deliver(std::unique_ptr<Job> job) {
  HttpResult result;
  result.response = std::move(job->response);
  job->done(std::move(result));
}

void streamClosed(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  g_input_stream_close_finish(G_INPUT_STREAM(source), result, nullptr);
  deliver(std::move(job));
}

void finishWithResponse(std::unique_ptr<Job> job) {
  if (!job->stream) return deliver(std::move(job));
  // The stream is copied to a local before the call because job.release() sits in the same
  // argument list, and argument evaluation order is unspecified.
  GInputStream* stream = job->stream;
  // The Job travels to streamClosed as user data, and a close error is ignored there.
  g_input_stream_close_async(stream, G_PRIORITY_DEFAULT, nullptr, streamClosed, job.release());
}

void readNext(std::unique_ptr<Job> job);

void chunkRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n < 0) {
    g_clear_error(&error);
    // A failed read after the headers still yields a response. bodyReadFailed marks it only when
    // the body was being kept, so a failure while draining a 2xx body leaves no trace.
    job->response.bodyReadFailed = job->keepBody;
    finishWithResponse(std::move(job));
  } else if (n == 0) {
    finishWithResponse(std::move(job));
  } else {
    if (job->keepBody) {
      // Room left under keptBodyLimit, clamped at zero. Example: limit 10 with 8 bytes kept, so a
      // 64 KiB chunk appends 2 bytes and the rest is read and dropped to drain the connection.
      const std::size_t room = job->request.keptBodyLimit - std::min(job->request.keptBodyLimit, job->response.body.size());
      job->response.body.append(job->chunk.data(), std::min(room, static_cast<std::size_t>(n)));
    } else if (job->keepSuccess) {
      // Checked before the append, so the kept body never grows past maxBodySize. The job's
      // cancellable is cancelled before the error is delivered.
      if (job->response.body.size() + static_cast<std::size_t>(n) > job->request.maxBodySize) {
        g_cancellable_cancel(job->cancel);
        return finishWithError(std::move(job), kBodyTooLarge);
      }
      job->response.body.append(job->chunk.data(), static_cast<std::size_t>(n));
      if (job->request.onChunk) job->request.onChunk(static_cast<std::size_t>(n));
    }
    readNext(std::move(job));
  }
}

void readNext(std::unique_ptr<Job> job) {
  // Stream, buffer and cancellable are taken out before the call for the same evaluation-order
  // reason as in finishWithResponse. The chunk vector is only ever resized to the same size.
  job->chunk.resize(kReadChunk);
  GInputStream* stream = job->stream;
  void* buffer = job->chunk.data();
  GCancellable* cancel = job->cancel;
  g_input_stream_read_async(stream, buffer, kReadChunk, G_PRIORITY_DEFAULT, cancel, chunkRead, job.release());
}

void sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  GError* error = nullptr;
  job->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  // A lost body takes precedence over any outcome of the send. Even a stream that did arrive is
  // dropped.
  if (job->bodyLost) {
    g_clear_error(&error);
    g_clear_object(&job->stream);
    return finishWithError(std::move(job), kRequestBodyUnreadable);
  }
  if (!job->stream) {
    // Falls back to a fixed text when libsoup supplies no message.
    const std::string text = error && error->message ? error->message : "request failed";
    g_clear_error(&error);
    finishWithError(std::move(job), text);
    return;
  }
  job->response.status = soup_message_get_status(job->message);
  if (const char* reason = soup_message_get_reason_phrase(job->message)) job->response.reason = reason;
  // A 2xx body is drained unkept unless asked for: only a body read to its end
  // lets the session reuse the connection.
  job->keepBody = job->response.status < 200 || job->response.status > 299;
  job->keepSuccess = !job->keepBody && job->request.keepSuccessBody;
  if (job->keepSuccess) {
    const goffset length = soup_message_headers_get_content_length(soup_message_get_response_headers(job->message));
    // An announced length over the cap fails the request before any read. A zero or missing length
    // passes here and is checked chunk by chunk instead.
    if (length > 0 && static_cast<std::uint64_t>(length) > job->request.maxBodySize) {
      g_cancellable_cancel(job->cancel);
      return finishWithError(std::move(job), kBodyTooLarge);
    }
    if (job->request.onStarted) job->request.onStarted(length > 0 ? static_cast<std::uint64_t>(length) : 0);
  }
  readNext(std::move(job));
}

GUri* buildUri(const Url& url) {
  const std::optional<std::string>& query = url.query();
  // A port of -1 leaves the port out of the URI, so the scheme's default applies.
  const int port = url.port() ? *url.port() : -1;
  // The URI is assembled from parts with SOUP_HTTP_URI_FLAGS rather than parsed from text. Empty
  // credentials become null so no userinfo appears, and no fragment is ever set.
  return g_uri_build_with_user(static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), url.scheme().c_str(),
                               url.username().empty() ? nullptr : url.username().c_str(),
                               url.password().empty() ? nullptr : url.password().c_str(), nullptr,
                               url.hostForConnection().c_str(), port, url.path().c_str(),
                               query ? query->c_str() : nullptr, nullptr);
}

// Frees the vector allocated in start() when the GBytes releases its data.
void freeBytes(gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }

// Gives the message its body from the start: a stream over the file (on a
// descriptor of its own, closed with the stream) or the bytes.
void setRequestBody(Job* job) {
  if (job->bodyFile >= 0) {
    // The duplicate gives each attempt's stream its own descriptor. Closing one stream therefore
    // leaves `bodyFile` open for a later restart, and CLOEXEC keeps the duplicate out of child
    // processes.
    const int fd = fcntl(job->bodyFile, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      // Without a body to send, the attempt must not reach the server.
      job->bodyLost = true;
      // Cancelling the shared cancellable ends the send in flight, and sent() then sees bodyLost.
      g_cancellable_cancel(job->cancel);
      return;
    }
    GInputStream* body = files::newFileRangeStream(fd, 0, job->bodyFileLength);
    // The length is passed explicitly so Content-Length comes from bodyFileLength rather than from
    // the stream.
    soup_message_set_request_body(job->message, nullptr, body, static_cast<gssize>(job->bodyFileLength));
    g_object_unref(body);
  } else {
    // bodyBytes stays owned by the Job, so the same bytes can be handed over again on each
    // restart.
    soup_message_set_request_body_from_bytes(job->message, nullptr, job->bodyBytes);
  }
}

// Connected to the message's "restarted" signal, so the body is set again every time libsoup
// restarts the message.
void restarted(SoupMessage*, gpointer data) { setRequestBody(static_cast<Job*>(data)); }

// Runs on the client's thread.
void start(SoupSession* session, std::unique_ptr<Job> job) {
  // The job owns the file from here on, whatever happens to the request.
  if (job->request.fileBody) {
    // Copied out and reset so the descriptor has one owner, the Job, which closes it in its
    // destructor even if validation below fails.
    const FileBody file = *job->request.fileBody;
    job->request.fileBody.reset();
    job->bodyFile = file.fd;
    job->bodyFileLength = file.length;
  } else {
    // The vector moves to the heap so the GBytes can point at its storage without a copy.
    // freeBytes deletes it.
    auto* body = new std::vector<std::uint8_t>(std::move(job->request.body));
    job->bodyBytes = g_bytes_new_with_free_func(body->data(), body->size(), freeBytes, body);
  }
  const Url& url = job->request.url;
  // Scheme and header checks run before any message exists, so a request failing them never opens
  // a connection.
  if (url.scheme() != "http" && url.scheme() != "https") return finishWithError(std::move(job), kUnsupportedScheme);
  for (const HttpHeader& header : job->request.headers) {
    if (!isValidHeaderName(header.name)) return finishWithError(std::move(job), invalidHeaderNameError(header.name));
    if (!isValidHeaderValue(header.value))
      return finishWithError(std::move(job), invalidHeaderValueError(header.name));
  }
  GUri* uri = buildUri(url);
  job->message = soup_message_new_from_uri(job->request.method.c_str(), uri);
  g_uri_unref(uri);
  // A null message fails the request with a fixed text.
  if (!job->message) return finishWithError(std::move(job), "invalid request");
  // NO_REDIRECT makes a 3xx the final answer.
  SoupMessageFlags flags = SOUP_MESSAGE_NO_REDIRECT;
  // libsoup opens a fresh connection for any method outside its own short list;
  // PUT and DELETE are idempotent (RFC 9110), so their connections are kept and reused.
  const std::string& method = job->request.method;
  if (method == "PUT" || method == "DELETE") flags = static_cast<SoupMessageFlags>(flags | SOUP_MESSAGE_IDEMPOTENT);
  soup_message_add_flags(job->message, flags);

  // The body is set before the restart handler is connected. A failed dup here ends the request
  // before anything is sent.
  setRequestBody(job.get());
  if (job->bodyLost) return finishWithError(std::move(job), kRequestBodyUnreadable);
  g_signal_connect(job->message, "restarted", G_CALLBACK(restarted), job.get());
  SoupMessageHeaders* headers = soup_message_get_request_headers(job->message);
  for (const HttpHeader& header : job->request.headers)
    soup_message_headers_replace(headers, header.name.c_str(), header.value.c_str());

  // The message and cancellable are taken out before the call for the same evaluation-order
  // reason. The Job then passes to sent() as user data.
  SoupMessage* message = job->message;
  GCancellable* cancel = job->cancel;
  soup_session_send_async(session, message, G_PRIORITY_DEFAULT, cancel, sent, job.release());
}

// Carries the session and Job from the caller's thread to the client's context.
struct Dispatch final {
  SoupSession* session;
  std::unique_ptr<Job> job;
};

gboolean dispatch(gpointer data) {
  std::unique_ptr<Dispatch> d(static_cast<Dispatch*>(data));
  start(d->session, std::move(d->job));
  // The idle source runs once and is removed.
  return G_SOURCE_REMOVE;
}

// Returns null when no extra file is configured, or when the file fails to load (reported on
// stderr). In either case the session keeps its default trust. Otherwise it combines the backend's
// default store, which may be null, with the file.
GTlsDatabase* extraTrust(const std::string& caFile) {
  if (caFile.empty()) return nullptr;
  // Canonicalized against the current directory, so a relative path works.
  gchar* absolute = g_canonicalize_filename(caFile.c_str(), nullptr);
  GError* error = nullptr;
  GTlsDatabase* extra = g_tls_file_database_new(absolute, &error);
  g_free(absolute);
  if (!extra) {
    std::fprintf(stderr, "[http] extra CA not loaded: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
    return nullptr;
  }
  GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
  GTlsDatabase* either = newEitherTlsDatabase(system, extra);
  g_clear_object(&system);
  g_object_unref(extra);
  return either;
}

const char* environmentValue(const char* lower, const char* upper) {
  const char* value = g_getenv(lower);
  // The lowercase name wins, and an empty value counts as unset. Example: http_proxy="" with
  // HTTP_PROXY=x yields x.
  if (!value || !*value) value = g_getenv(upper);
  return value && *value ? value : nullptr;
}

// Proxies come from the usual variables (https_proxy, http_proxy, all_proxy,
// no_proxy), not from desktop settings; without them connections are direct.
GProxyResolver* proxyFromEnvironment() {
  const char* https = environmentValue("https_proxy", "HTTPS_PROXY");
  const char* http = environmentValue("http_proxy", "HTTP_PROXY");
  const char* all = environmentValue("all_proxy", "ALL_PROXY");
  if (!https && !http && !all) return nullptr;
  gchar** ignore = nullptr;
  if (const char* noProxy = environmentValue("no_proxy", "NO_PROXY")) {
    ignore = g_strsplit(noProxy, ",", -1);
    // Each entry is trimmed, so "a, b" yields "a" and "b".
    for (gchar** host = ignore; *host; ++host) g_strstrip(*host);
  }
  // all_proxy serves as the default, and the scheme-specific proxies set below override it. A null
  // ignore list means no exceptions.
  GProxyResolver* resolver = g_simple_proxy_resolver_new(all, ignore);
  g_strfreev(ignore);
  if (https) g_simple_proxy_resolver_set_uri_proxy(G_SIMPLE_PROXY_RESOLVER(resolver), "https", https);
  if (http) g_simple_proxy_resolver_set_uri_proxy(G_SIMPLE_PROXY_RESOLVER(resolver), "http", http);
  return resolver;
}

struct ThreadStart final {
  GMainContext* context;
  HttpClientOptions options;
  std::promise<SoupSession*> ready;
};

gpointer runClientThread(gpointer data) {
  auto* init = static_cast<ThreadStart*>(data);
  GMainContext* context = init->context;
  // The context is pushed before the session is created, so the session's async work dispatches on
  // this thread's loop.
  g_main_context_push_thread_default(context);
  SoupSession* session = soup_session_new_with_options("max-conns-per-host", kMaxConnectionsPerHost, "max-conns",
                                                       kMaxConnections, nullptr);
  GProxyResolver* proxies = proxyFromEnvironment();
  soup_session_set_proxy_resolver(session, proxies);
  g_clear_object(&proxies);
  if (GTlsDatabase* trust = extraTrust(init->options.extraCaFile)) {
    soup_session_set_tls_database(session, trust);
    g_object_unref(trust);
  }
  // init is deleted right after publishing. The constructor already holds the future, so it needs
  // nothing else from init. The loop then serves every later request.
  init->ready.set_value(session);
  delete init;
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  g_main_loop_run(loop);
  return nullptr;
}

// The tchar set of RFC 9110.
bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

HttpClient::HttpClient(const HttpClientOptions& options) {
  context_ = g_main_context_new();
  auto* init = new ThreadStart{context_, options, {}};
  std::future<SoupSession*> ready = init->ready.get_future();
  // Unreffing the thread detaches it. The constructor then blocks until the session is published.
  g_thread_unref(g_thread_new("ambrel-http", runClientThread, init));
  session_ = ready.get();
}

HttpClient& HttpClient::shared(const HttpClientOptions& options) {
  static std::mutex mutex;
  static std::map<std::string, HttpClient*> clients;
  std::lock_guard lock(mutex);
  // Keyed only by extraCaFile. Each client is created with new and kept for the rest of the
  // process.
  HttpClient*& client = clients[options.extraCaFile];
  if (!client) client = new HttpClient(options);
  return *client;
}

HttpResult HttpClient::sendAndWait(HttpRequest request) {
  auto result = std::make_shared<std::promise<HttpResult>>();
  std::future<HttpResult> done = result->get_future();
  // The promise sits in a shared_ptr because Completion is a std::function, which needs a copyable
  // callable, and a promise cannot be copied.
  send(std::move(request), [result](HttpResult r) { result->set_value(std::move(r)); });
  return done.get();
}

void HttpClient::send(HttpRequest request, Completion done) {
  auto job = std::make_unique<Job>(std::move(request), std::move(done));
  auto* d = new Dispatch{session_, std::move(job)};
  // Attaching to the client's context makes start() run on the client's thread, whichever thread
  // called send().
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, dispatch, d, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

bool isValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!isTokenChar(c)) return false;
  return true;
}

bool isValidHeaderValue(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::string invalidHeaderValueError(std::string_view name) {
  return "invalid value for header " + std::string(name);
}

std::string invalidHeaderNameError(std::string_view name) { return "invalid header name " + std::string(name); }

std::string withoutQuery(std::string text, const Url& url) {
  const std::optional<std::string>& query = url.query();
  // An absent or empty query leaves the text unchanged, so a URL ending in a bare "?" strips
  // nothing.
  if (!query || query->empty()) return text;
  // "?query" is removed first, then any bare occurrences that remain. After each erase the search
  // resumes at the same index, so adjacent repeats are caught. Example: query "s=1" turns "x?s=1 y
  // s=1" into "x y ".
  for (const std::string& needle : {"?" + *query, *query}) {
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at))
      text.erase(at, needle.size());
  }
  return text;
}

}  // namespace ambrel::net
