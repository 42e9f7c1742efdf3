#include "platform/linux/uri_schemes.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "framework/bridge_codec.h"
#include "framework/content_type.h"

namespace ambrel::platform {
namespace {

struct SchemeState final {
  const AssetTable* assets;
  const AppOrigin* origin;
};

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status, const char* reason,
            const std::string& contentType, const std::string& allowOrigin) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (!contentType.empty()) webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!contentType.empty()) soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  if (!allowOrigin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowOrigin.c_str());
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

// Local files: only for pages of the app's own origin, regular files only, read-only.
void serveLocalFile(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<SchemeState*>(data);
  const std::string& allowOrigin = state->origin->origin();
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* pageUri = view ? webkit_web_view_get_uri(view) : nullptr;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!pageUri || !state->origin->isAppUrl(pageUri) || !uri || !isGet(request)) {
    finishEmpty(request, 403, "Forbidden");
    return;
  }
  const auto path = AppOrigin::localFilePath(uri);
  if (!path) {
    finishEmpty(request, 404, "Not Found", allowOrigin);
    return;
  }
  // O_NONBLOCK: opening a FIFO or device must not hang the main loop; the type
  // is checked on the open descriptor, so a swapped path cannot slip through.
  const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const bool denied = errno == EACCES || errno == EPERM;
    finishEmpty(request, denied ? 403 : 404, denied ? "Forbidden" : "Not Found", allowOrigin);
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    finishEmpty(request, 404, "Not Found", allowOrigin);
    return;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  finish(request, stream, static_cast<gint64>(info.st_size), 200, "OK", contentTypeFor(*path), allowOrigin);
  g_object_unref(stream);
}

}  // namespace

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

void registerUriSchemes(WebKitWebContext* context, const AssetTable* assets, const AppOrigin* origin) {
  auto* state = new SchemeState{assets, origin};  // lives as long as the process
  webkit_web_context_register_uri_scheme(context, kAppScheme, serveAsset, state, nullptr);
  webkit_web_context_register_uri_scheme(context, kFileScheme, serveLocalFile, state, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kFileScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace ambrel::platform
