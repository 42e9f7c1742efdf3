/*
 * Fetches one URL over HTTPS synchronously with libsoup and returns the status, the body bytes and
 * any error text in a GetResult, never throwing. Each call makes its own GLib main context and
 * pushes it as the thread default, so the blocking send and reads run only on that context. A
 * TrustExtra record on the call's stack lets a certificate handler accept a server that the system
 * store rejected, when the optional extra CA file verifies the chain for the requested host and
 * port. The body is read in 64 KiB pieces. The progress callbacks hear the content length first
 * and then each piece's size.
 */
#include "plugins/updater/https_get.h"

#include <libsoup/soup.h>

#include <memory>

namespace ambrel::updater {
namespace {

// Deleter for std::unique_ptr that drops the GObject reference returned by GLib and libsoup
// constructors, and skips null.
template <typename T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Passed to acceptWithExtraCa as signal user data. In httpsGet it is declared before the session
// and message, so both are destroyed before it.
struct TrustExtra {
  GTlsDatabase* database = nullptr;
  std::string host;
  guint16 port = 443;
};

// Called only when the system's verification failed: accept the peer when the
// extra CA verifies its chain for the requested host.
gboolean acceptWithExtraCa(SoupMessage*, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data) {
  auto* trust = static_cast<TrustExtra*>(data);
  if (!trust->database) return FALSE;
  GPtr<GSocketConnectable> identity(g_network_address_new(trust->host.c_str(), trust->port));
  GError* error = nullptr;
  const GTlsCertificateFlags flags =
      g_tls_database_verify_chain(trust->database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                  identity.get(), nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  if (error) {
    g_error_free(error);
    return FALSE;
  }
  // Any set flag rejects the peer, whether it is an unknown CA, expiry or a wrong identity; only a
  // zero result accepts it.
  return flags == 0;
}

// Takes ownership of `error` and frees it; a null error or message gives "unknown error".
std::string takeMessage(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

GetResult httpsGet(const std::string& url, const std::string& extraCaFile, const GetProgress& progress) {
  GetResult result;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);

  // An immediately invoked lambda, so every early return still reaches the pop and unref of the
  // context below.
  [&] {
    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
    if (!uri) {
      result.error = takeMessage(error);
      return;
    }
    // A non-https URL is refused before any session or connection exists.
    if (g_strcmp0(g_uri_get_scheme(uri), "https") != 0) {
      g_uri_unref(uri);
      result.error = "refusing non-https URL";
      return;
    }
    TrustExtra trust;
    trust.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    // g_uri_get_port gives -1 when the URL names no port, which becomes 443.
    trust.port = g_uri_get_port(uri) > 0 ? static_cast<guint16>(g_uri_get_port(uri)) : 443;
    GPtr<SoupSession> session(soup_session_new());
    GPtr<SoupMessage> message(soup_message_new_from_uri("GET", uri));
    g_uri_unref(uri);
    // Without an extra CA file no handler is connected, and the system store's verdict is final.
    if (!extraCaFile.empty()) {
      trust.database = g_tls_file_database_new(extraCaFile.c_str(), nullptr);
      g_signal_connect(message.get(), "accept-certificate", G_CALLBACK(acceptWithExtraCa), &trust);
    }
    // Blocks until the response headers arrive. A null stream means a transport or TLS failure,
    // and status then stays 0.
    GPtr<GInputStream> stream(soup_session_send(session.get(), message.get(), nullptr, &error));
    if (!stream) {
      result.error = takeMessage(error);
    } else {
      result.status = soup_message_get_status(message.get());
      const goffset length = soup_message_headers_get_content_length(soup_message_get_response_headers(message.get()));
      // A missing Content-Length reads as 0, which the header documents as unknown.
      if (progress.started) progress.started(length > 0 ? static_cast<std::uint64_t>(length) : 0);
      std::vector<std::uint8_t> buffer(64 * 1024);
      for (;;) {
        const gssize n = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), nullptr, &error);
        // A read error keeps the bytes already appended, so the result can carry both a partial
        // body and an error.
        if (n < 0) {
          result.error = takeMessage(error);
          break;
        }
        if (n == 0) break;
        result.body.insert(result.body.end(), buffer.begin(), buffer.begin() + n);
        if (progress.chunk) progress.chunk(static_cast<std::size_t>(n));
      }
      g_input_stream_close(stream.get(), nullptr, nullptr);
    }
    // The database is a raw pointer, released by hand after the send no longer needs it.
    if (trust.database) g_object_unref(trust.database);
  }();

  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return result;
}

}  // namespace ambrel::updater
