#include "platform/linux/uri_schemes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "framework/bridge_codec.h"
#include "framework/content_type.h"
#include "framework/file_range_stream.h"
#include "framework/piece_stream.h"

namespace ambrel::platform {
namespace {

// WebKit reads a scheme's body in pieces and sends each piece to the web
// process as one message; a message over 4096 bytes goes through a shared
// memory region made, mapped and unmapped for it, which costs far more than
// its bytes. Pieces this small, with the message's own fields, stay inline.
constexpr gsize kInlinePieceBytes = 4096 - 256;

// A response whose body WebKit reads in inline-sized pieces.
WebKitURISchemeResponse* newResponse(GInputStream* body, gint64 length) {
  GInputStream* pieces = files::newPieceStream(body, kInlinePieceBytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(pieces, length);
  g_object_unref(pieces);
  return response;
}

struct SchemeState final {
  const AssetTable* assets;
  const AppOrigin* origin;
  std::function<int(const std::string&)> openLocalFile;
};

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status, const char* reason,
            const std::string& contentType, const std::string& allowOrigin) {
  WebKitURISchemeResponse* response = newResponse(body, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (!contentType.empty()) webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!contentType.empty()) soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  // The length lets the page read the body into one buffer of the right size.
  if (length >= 0) soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  if (!allowOrigin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowOrigin.c_str());
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Length");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finishEmpty(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& allowOrigin = {}) {
  GInputStream* empty = g_memory_input_stream_new();
  finish(request, empty, 0, status, reason, {}, allowOrigin);
  g_object_unref(empty);
}

bool isGet(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return !method || g_str_equal(method, "GET") || g_str_equal(method, "HEAD");
}

void serveAsset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<SchemeState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kAppScheme) + "://" + kSchemeHost + "/";
  if (!isGet(request) || !uri || !g_str_has_prefix(uri, prefix.c_str())) {
    finishEmpty(request, 404, "Not Found");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = state->assets ? state->assets->load(path ? path : "") : std::nullopt;
  if (!asset) {
    finishEmpty(request, 404, "Not Found");
    return;
  }
  const gint64 length = static_cast<gint64>(asset->body.size());
  auto* bytes = new Bytes(std::move(asset->body));
  GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<Bytes*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  finish(request, stream, length, 200, "OK", asset->contentType, {});
  g_object_unref(stream);
}

// --- local files ----------------------------------------------------------

// Headers a page of the app's origin may read on a local-file answer.
constexpr const char* kExposedHeaders = "Accept-Ranges, Content-Range, Content-Length, Content-Type";

void finishLocal(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status, const char* reason,
                 const std::string& allowOrigin, const std::string& contentType,
                 const std::vector<std::pair<std::string, std::string>>& extra) {
  WebKitURISchemeResponse* response = newResponse(body, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (!contentType.empty()) webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!contentType.empty()) soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  if (!allowOrigin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowOrigin.c_str());
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", kExposedHeaders);
  }
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finishLocalEmpty(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& allowOrigin,
                      const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  GInputStream* empty = g_memory_input_stream_new();
  finishLocal(request, empty, 0, status, reason, allowOrigin, {}, extra);
  g_object_unref(empty);
}

// Local files: only for pages of the app's own origin, paths in the file scope,
// regular files only, read-only. HEAD answers the length without a body; a
// Range asks for one part (206), streamed from the file.
void serveLocalFile(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<SchemeState*>(data);
  const std::string& allowOrigin = state->origin->origin();
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* pageUri = view ? webkit_web_view_get_uri(view) : nullptr;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!pageUri || !state->origin->isAppUrl(pageUri) || !uri) {
    finishEmpty(request, 403, "Forbidden");
    return;
  }
  if (method && g_str_equal(method, "OPTIONS")) {
    finishLocalEmpty(request, 204, "No Content", allowOrigin,
                     {{"Access-Control-Allow-Methods", "GET, HEAD"}, {"Access-Control-Allow-Headers", "Range"}});
    return;
  }
  if (!isGet(request)) {
    finishLocalEmpty(request, 405, "Method Not Allowed", allowOrigin);
    return;
  }
  const bool head = method && g_str_equal(method, "HEAD");
  const auto path = AppOrigin::localFilePath(uri);
  if (!path) {
    finishLocalEmpty(request, 404, "Not Found", allowOrigin);
    return;
  }
  // Opened without blocking (a FIFO or device must not hang the main loop);
  // the scope and the type are checked on the open descriptor, so a swapped
  // path cannot slip through.
  const int fd = state->openLocalFile ? state->openLocalFile(*path) : -EPERM;
  if (fd < 0) {
    const bool denied = fd == -EACCES || fd == -EPERM;
    finishLocalEmpty(request, denied ? 403 : 404, denied ? "Forbidden" : "Not Found", allowOrigin);
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    finishLocalEmpty(request, 404, "Not Found", allowOrigin);
    return;
  }
  const guint64 size = static_cast<guint64>(info.st_size);
  SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
  guint64 first = 0, last = size ? size - 1 : 0;
  const RangeKind range = parseRange(requestHeaders, size, first, last);
  if (range == RangeKind::Unsatisfiable) {
    close(fd);
    finishLocalEmpty(request, 416, "Range Not Satisfiable", allowOrigin,
                     {{"Content-Range", "bytes */" + std::to_string(size)}, {"Accept-Ranges", "bytes"}});
    return;
  }
  const guint64 length = range == RangeKind::Satisfiable ? last - first + 1 : size;
  std::vector<std::pair<std::string, std::string>> extra{{"Accept-Ranges", "bytes"},
                                                         {"Content-Length", std::to_string(length)}};
  if (range == RangeKind::Satisfiable)
    extra.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                            std::to_string(size));
  const guint64 bodyLength = head ? 0 : length;
  GInputStream* body = files::newFileRangeStream(fd, first, bodyLength);
  finishLocal(request, body, static_cast<gint64>(bodyLength), range == RangeKind::Satisfiable ? 206 : 200,
              range == RangeKind::Satisfiable ? "Partial Content" : "OK", allowOrigin, contentTypeFor(*path), extra);
  g_object_unref(body);
}

}  // namespace

RangeKind parseRange(SoupMessageHeaders* headers, guint64 size, guint64& first, guint64& last) {
  SoupRange* ranges = nullptr;
  int count = 0;
  if (!headers || !soup_message_headers_get_ranges(headers, static_cast<goffset>(size), &ranges, &count))
    return RangeKind::None;
  const SoupRange range = ranges[0];
  soup_message_headers_free_ranges(headers, ranges);
  if (count != 1) return RangeKind::None;
  // A suffix longer than the file starts before it: at its first byte.
  const goffset start = std::max<goffset>(range.start, 0);
  if (static_cast<guint64>(start) >= size) return RangeKind::Unsatisfiable;
  first = static_cast<guint64>(start);
  last = std::min(static_cast<guint64>(range.end), size - 1);
  return RangeKind::Satisfiable;
}

void finishWithBytes(WebKitURISchemeRequest* request, int status, const std::string& contentType, Bytes body,
                     const std::string& allowOrigin) {
  const gint64 length = static_cast<gint64>(body.size());
  auto* owned = new Bytes(std::move(body));
  GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  finish(request, stream, length, status, status == 200 ? "OK" : status == 403 ? "Forbidden" : "Bad Request",
         contentType, allowOrigin);
  g_object_unref(stream);
}

void registerBridgeScheme(WebKitWebContext* context, WebKitURISchemeRequestCallback handler, gpointer data) {
  webkit_web_context_register_uri_scheme(context, kBridgeScheme, handler, data, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
}

void registerUriSchemes(WebKitWebContext* context, const AssetTable* assets, const AppOrigin* origin,
                        std::function<int(const std::string&)> openLocalFile) {
  auto* state = new SchemeState{assets, origin, std::move(openLocalFile)};  // lives as long as the process
  webkit_web_context_register_uri_scheme(context, kAppScheme, serveAsset, state, nullptr);
  webkit_web_context_register_uri_scheme(context, kFileScheme, serveLocalFile, state, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kFileScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace ambrel::platform
