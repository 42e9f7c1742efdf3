#include "platform/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/bridge_codec.h"
#include "framework/bridge_transport.h"
#include "framework/page_scripts.h"
#include "framework/uri_list.h"
#include "platform/linux/uri_schemes.h"
#include "platform/main_loop.h"

namespace ambrel::platform {
namespace {

constexpr const char* kUriListTarget = "text/uri-list";


class GtkMainWindow final : public MainWindow {
 public:
  explicit GtkMainWindow(MainWindowOptions options);
  ~GtkMainWindow() override;

  std::string label() const override { return options_.config->window.label; }
  std::string title() const override { return gtk_window_get_title(window()) ?: ""; }
  void setTitle(const std::string& title) override { gtk_window_set_title(window(), title.c_str()); }
  void minimize() override { gtk_window_iconify(window()); }
  void maximize() override { gtk_window_maximize(window()); }
  void unmaximize() override { gtk_window_unmaximize(window()); }
  void toggleMaximize() override { isMaximized() ? unmaximize() : maximize(); }
  bool isMaximized() const override { return gtk_window_is_maximized(window()); }
  bool isMinimized() const override { return stateHas(GDK_WINDOW_STATE_ICONIFIED); }
  void setFullscreen(bool on) override { on ? gtk_window_fullscreen(window()) : gtk_window_unfullscreen(window()); }
  bool isFullscreen() const override { return stateHas(GDK_WINDOW_STATE_FULLSCREEN); }
  bool isDecorated() const override { return gtk_window_get_decorated(window()); }
  bool isFocused() const override { return gtk_window_is_active(window()); }
  bool isVisible() const override { return gtk_widget_get_visible(window_); }
  void show() override { gtk_widget_show_all(window_); }
  void hide() override { gtk_widget_hide(window_); }
  void close() override { gtk_window_close(window()); }
  bool startDragging() override;
  bool startResizeDragging(ResizeEdge edge) override;
  Point outerPosition() const override;
  Size outerSize() const override;
  Size innerSize() const override;
  void setPosition(Point p) override { gtk_window_move(window(), p.x, p.y); }
  void setSize(Size s) override { gtk_window_resize(window(), s.width, s.height); }
  double scaleFactor() const override { return gtk_widget_get_scale_factor(window_); }
  std::vector<Rect> monitorWorkAreas() const override;
  void onMovedOrResized(std::function<void()> fn) override { movedObservers_.push_back(std::move(fn)); }
  void onCloseRequested(std::function<void()> fn) override { closeObservers_.push_back(std::move(fn)); }
  void toggleDevtools() override;

  void evaluateScript(const std::string& script) override;
  void start(bool visible) override;
  void present() override;

 private:
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  bool stateHas(GdkWindowState flag) const {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk && (gdk_window_get_state(gdk) & flag);
  }
  bool pointerPressed(gint& rootX, gint& rootY) const;
  WebKitWebContext* createContext();
  WebKitUserContentManager* createContentManager();
  void notifyMoved() {
    for (auto& fn : movedObservers_) fn();
  }

  // Web view signals.
  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self);
  static void onBridgeRequest(WebKitURISchemeRequest* request, gpointer self);
  ByteCall byteCaller(WebKitURISchemeRequest* request) const;
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer self);

  // Native file drops, taken before the web view sees them.
  bool isFileDrag(GdkDragContext* context) const;
  void emitDrag(const char* type, std::vector<std::string> paths, int x, int y);
  static gboolean onDragMotion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void onDragLeave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean onDragDrop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void onDragDataReceived(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint info,
                                 guint time, gpointer self);

  MainWindowOptions options_;
  std::string handlerName_;
  // Its secret is in the byte scheme's paths and every message. Shared with
  // byte calls whose body is still being read when the window goes.
  std::shared_ptr<BridgeTransport> bridge_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  bool inspectorOpen_ = false;
  std::vector<std::function<void()>> movedObservers_;
  std::vector<std::function<void()>> closeObservers_;

  struct DragState final {
    bool inside = false;
    bool dataRequested = false;
    bool dropping = false;
    bool leavePending = false;
    std::vector<std::string> paths;
    int x = 0, y = 0;
  } drag_;
};

std::string randomToken() {
  std::string token;
  for (int i = 0; i < 2; ++i) {
    gchar* uuid = g_uuid_string_random();
    for (const char* c = uuid; *c; ++c)
      if (*c != '-') token += *c;
    g_free(uuid);
  }
  return token;
}

std::string randomHandlerName() {
  gchar* uuid = g_uuid_string_random();
  std::string name = std::string("ambrel_") + uuid;
  g_free(uuid);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

GtkMainWindow::GtkMainWindow(MainWindowOptions options)
    : options_(std::move(options)),
      handlerName_(randomHandlerName()),
      bridge_(std::make_shared<BridgeTransport>(BridgeAccess(options_.origin, randomToken()), options_.dispatch)) {
  const WindowConfig& wc = options_.config->window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(window(), wc.title.c_str());
  gtk_window_set_default_size(window(), wc.width, wc.height);
  GdkGeometry geometry{};
  geometry.min_width = wc.minWidth;
  geometry.min_height = wc.minHeight;
  gtk_window_set_geometry_hints(window(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window(), wc.decorations);
  gtk_window_set_resizable(window(), wc.resizable);
  gtk_window_set_accept_focus(window(), wc.focus);
  gtk_window_set_focus_on_map(window(), wc.focus);
  gtk_window_set_position(window(), wc.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);

  context_ = createContext();
  WebKitUserContentManager* content = createContentManager();
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", TRUE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       "settings", settings, "is-controlled-by-automation",
                                       options_.config->allowAutomation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(webkit_web_view_get_inspector(view_), "closed",
                   G_CALLBACK(+[](WebKitWebInspector*, gpointer self) {
                     static_cast<GtkMainWindow*>(self)->inspectorOpen_ = false;
                   }),
                   this);

  if (options_.config->window.dragDropEnabled) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(onDragMotion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(onDragLeave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(onDragDrop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(onDragDataReceived), this);
  }

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkMainWindow*>(self)->notifyMoved();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkMainWindow*>(self)->notifyMoved();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* me = static_cast<GtkMainWindow*>(self);
                     if (me->options_.mayClose && !me->options_.mayClose()) return TRUE;  // held open for now
                     for (auto& fn : me->closeObservers_) fn();
                     // Destroyed here rather than by GTK's default, which a pending grab can skip.
                     gtk_widget_destroy(me->window_);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* me = static_cast<GtkMainWindow*>(self);
                     me->window_ = nullptr;
                     me->view_ = nullptr;
                     if (me->options_.onDestroyed) me->options_.onDestroyed();
                   }),
                   this);
}

GtkMainWindow::~GtkMainWindow() {
  if (window_) gtk_widget_destroy(window_);
}

WebKitWebContext* GtkMainWindow::createContext() {
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", options_.dataDir.c_str(), "base-cache-directory",
                                      options_.cacheDir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  registerUriSchemes(context, options_.assets, &options_.origin, options_.openLocalFile);
  registerBridgeScheme(context, onBridgeRequest, this);
  if (options_.config->allowAutomation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }
  return context;
}

WebKitUserContentManager* GtkMainWindow::createContentManager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handlerName_.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + handlerName_;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(onScriptMessage), this);

  // Every script runs only in the top frame of a page of the app's origin.
  const std::string guard = "if (location.protocol + \"//\" + location.host === " + Json(options_.origin.origin()).dump() + ") ";
  std::vector<std::string> scripts{bridgeScript(handlerName_, bridge_->access().secret())};
  scripts.insert(scripts.end(), options_.pageScripts.begin(), options_.pageScripts.end());
  for (const auto& source : scripts) {
    const std::string wrapped = guard + "{\n" + source + "\n}";
    WebKitUserScript* script = webkit_user_script_new(wrapped.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  return content;
}

void GtkMainWindow::start(bool visible) {
  webkit_web_view_load_uri(view_, options_.origin.startUrl().c_str());
  if (visible) {
    gtk_widget_show_all(window_);
    if (options_.config->window.focus) gtk_window_present(window());
  } else {
    gtk_widget_realize(window_);
  }
}

void GtkMainWindow::present() {
  if (!window_) return;
  gtk_widget_show_all(window_);
  gtk_window_deiconify(window());
  gtk_window_present(window());
}

void GtkMainWindow::evaluateScript(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// --- bridge ---------------------------------------------------------------

namespace {

// A script message's reply, completed and released on the main loop. A request
// never answered is answered by its resolver when the last copy goes.
struct PendingReply final {
  explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  WebKitScriptMessageReply* reply;
  bool sent = false;
  ~PendingReply() {
    WebKitScriptMessageReply* r = reply;
    runOnMainLoop([r] { webkit_script_message_reply_unref(r); });
  }
};

// Main loop only. The reply's text goes out as the reply's error message, which
// WebKit carries as plain text, and the bridge script reads it from there. A
// reply value would be a string of one of WebKit's script contexts in this
// process: serializing it atomizes its text in that context's own string table,
// and WebKit releases it later outside that context, leaving a freed string in
// the table for a later reply to crash on.
void sendReply(const std::shared_ptr<PendingReply>& pending, const std::string& text) {
  if (pending->sent) return;
  pending->sent = true;
  webkit_script_message_reply_return_error_message(pending->reply, text.c_str());  // JSON text holds no NUL
}

// A byte-scheme call in flight; finished on the main loop, once (its resolver
// answers a call that is never answered).
struct PendingCall final {
  PendingCall(WebKitURISchemeRequest* r, std::string allowOrigin)
      : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))), allowOrigin(std::move(allowOrigin)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  WebKitURISchemeRequest* request;
  std::string allowOrigin;
  bool sent = false;
  ~PendingCall() {
    WebKitURISchemeRequest* r = request;
    runOnMainLoop([r] { g_object_unref(r); });
  }
};

void sendResponse(const std::shared_ptr<PendingCall>& pending, BridgeResponse response) {
  if (pending->sent) return;
  pending->sent = true;
  finishWithBytes(pending->request, response.status, response.contentType, std::move(response.body),
                  pending->allowOrigin);
}


// Reads a request's whole body without blocking the main loop; `done` runs on
// the main loop with nullopt after a read error, or with `tooLarge` (and no
// bytes) once the body has passed the bridge's limit, which is not read on.
using BodyDone = std::function<void(WebKitURISchemeRequest*, std::optional<Bytes>, bool tooLarge)>;

struct BodyRead final {
  BodyRead(WebKitURISchemeRequest* r, GInputStream* s, BodyDone d)
      : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))), stream(s), done(std::move(d)) {}
  BodyRead(const BodyRead&) = delete;
  BodyRead& operator=(const BodyRead&) = delete;
  ~BodyRead() {
    g_object_unref(stream);
    g_object_unref(request);
  }
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  BodyDone done;
  std::vector<Bytes> chunks;  // joined at the end: a growing buffer would copy itself again and again
  std::size_t size = 0;
};

constexpr gsize kBodyChunk = 4 << 20;

// The chunks in one buffer, each freed once copied.
Bytes joinChunks(std::vector<Bytes>& chunks, std::size_t size) {
  if (chunks.size() == 1) {
    chunks.front().shrink_to_fit();
    return std::move(chunks.front());
  }
  Bytes body(size);
  std::size_t offset = 0;
  for (Bytes& chunk : chunks) {
    std::copy(chunk.begin(), chunk.end(), body.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += chunk.size();
    Bytes().swap(chunk);
  }
  return body;
}

void readNextChunk(std::unique_ptr<BodyRead> read) {
  Bytes& chunk = read->chunks.emplace_back(kBodyChunk);
  BodyRead* raw = read.release();
  g_input_stream_read_all_async(
      raw->stream, chunk.data(), kBodyChunk, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
        gsize n = 0;
        GError* error = nullptr;
        const bool ok = g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &n, &error);
        g_clear_error(&error);
        if (!ok) return read->done(read->request, std::nullopt, false);
        read->chunks.back().resize(n);
        read->size += n;
        if (read->size > kMaxRequestBodyBytes) return read->done(read->request, std::nullopt, true);
        if (n < kBodyChunk) return read->done(read->request, joinChunks(read->chunks, read->size), false);
        readNextChunk(std::move(read));
      },
      raw);
}

void readBody(WebKitURISchemeRequest* request, BodyDone done) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return done(request, Bytes{}, false);
  readNextChunk(std::make_unique<BodyRead>(request, stream, std::move(done)));
}

}  // namespace

// What the platform knows about a byte-scheme call; the transport's access policy decides.
ByteCall GtkMainWindow::byteCaller(WebKitURISchemeRequest* request) const {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* from = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return ByteCall{from ? from : "", page ? page : "", view_ && view == view_, method ? method : "", {}};
}

void GtkMainWindow::onBridgeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kBridgeScheme) + "://" + kSchemeHost;
  std::string path = uri && g_str_has_prefix(uri, prefix.c_str()) ? std::string(uri + prefix.size()) : std::string();
  if (const auto end = path.find_first_of("?#"); end != std::string::npos) path.resize(end);
  const ByteCall caller = self->byteCaller(request);
  // Only the app's own origin may read the answers.
  const std::string& origin = self->options_.origin.origin();
  const std::string allowOrigin = caller.originHeader == origin ? origin : "";
  std::string callName;
  if (auto response = self->bridge_->onByteRequest(caller, path, callName)) {
    finishWithBytes(request, response->status, response->contentType, std::move(response->body), allowOrigin);
    return;
  }
  readBody(request, [callName, allowOrigin, bridge = self->bridge_](WebKitURISchemeRequest* request,
                                                                    std::optional<Bytes> body, bool tooLarge) {
    if (tooLarge) {
      BridgeResponse response = bodyTooLargeResponse();
      finishWithBytes(request, response.status, response.contentType, std::move(response.body), allowOrigin);
      return;
    }
    auto pending = std::make_shared<PendingCall>(request, allowOrigin);
    bridge->onByteCall(callName, std::move(body), [pending](BridgeResponse response) {
      runOnMainLoop([pending, response = std::move(response)]() mutable { sendResponse(pending, std::move(response)); });
    });
  });
}

gboolean GtkMainWindow::onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                        gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  auto pending = std::make_shared<PendingReply>(reply);
  // The message's text is read where it lies (the transport refuses one too large).
  GBytes* bytes = jsc_value_is_string(message) ? jsc_value_to_string_as_bytes(message) : nullptr;
  gsize size = 0;
  const auto* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  const std::string_view text = raw ? std::string_view(raw, size) : std::string_view();
  const char* page = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  self->bridge_->onMessage(text, page ? page : "", [pending](std::string answer) {
    runOnMainLoop([pending, answer = std::move(answer)] { sendReply(pending, answer); });
  });
  if (bytes) g_bytes_unref(bytes);
  return TRUE;
}

// --- navigation -----------------------------------------------------------

gboolean GtkMainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Never a second web view: web links go to the shell's open, whose scope decides.
    webkit_policy_decision_ignore(decision);
    if ((g_str_has_prefix(url.c_str(), "https://") || g_str_has_prefix(url.c_str(), "http://")) &&
        self->options_.onOpenExternal)
      self->options_.onOpenExternal(url);
    return TRUE;
  }
  const bool allowed = self->options_.origin.isAppUrl(url) || url == "about:blank" || url == "about:srcdoc" ||
                       (url.rfind("blob:", 0) == 0 && self->options_.origin.isAppUrl(url.substr(5)));
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkMainWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->bridge_->documentChanged();  // the new document cannot fetch the old one's answers
    if (self->options_.onPageLoadStarted) self->options_.onPageLoadStarted();
  }
  if (event == WEBKIT_LOAD_FINISHED && g_getenv("AMBREL_BENCH_STARTUP")) {
    // Only for the start-up benchmark (AMBREL_BENCH_STARTUP set): the first
    // contentful paint as an absolute time (ms since the epoch), visible with
    // G_MESSAGES_DEBUG=ambrel. Product pages get no script of it otherwise.
    webkit_web_view_call_async_javascript_function(
        self->view_,
        "return await new Promise((resolve) => {"
        " const pick = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');"
        " let settled = false;"
        " const done = () => { if (settled) return; settled = true; const e = pick();"
        "   resolve(e ? performance.timeOrigin + e.startTime : Date.now()); };"
        " if (pick()) return done();"
        " try { new PerformanceObserver(() => { if (pick()) done(); }).observe({ type: 'paint', buffered: true }); } catch (_) {}"
        " setTimeout(done, 5000);"
        "});",
        -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (!value) return;
          g_log("ambrel", G_LOG_LEVEL_DEBUG, "first-contentful-paint-epoch-ms %.0f", jsc_value_to_double(value));
          g_object_unref(value);
        },
        nullptr);
  }
}

// --- automation (test builds) ---------------------------------------------

void GtkMainWindow::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->options_.config->productName.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(self->options_.config->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateWebView), self);
}

WebKitWebView* GtkMainWindow::onAutomationCreateWebView(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkMainWindow*>(data)->view_;
}

// --- window operations ----------------------------------------------------

bool GtkMainWindow::pointerPressed(gint& rootX, gint& rootY) const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkModifierType mask{};
  gdk_device_get_state(pointer, gdk, nullptr, &mask);
  gdk_device_get_position(pointer, nullptr, &rootX, &rootY);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

bool GtkMainWindow::startDragging() {
  gint x = 0, y = 0;
  if (!pointerPressed(x, y)) return false;
  gtk_window_begin_move_drag(window(), 1, x, y, GDK_CURRENT_TIME);
  return true;
}

bool GtkMainWindow::startResizeDragging(ResizeEdge edge) {
  gint x = 0, y = 0;
  if (!pointerPressed(x, y)) return false;
  GdkWindowEdge gdkEdge = GDK_WINDOW_EDGE_SOUTH_EAST;
  switch (edge) {
    case ResizeEdge::North: gdkEdge = GDK_WINDOW_EDGE_NORTH; break;
    case ResizeEdge::South: gdkEdge = GDK_WINDOW_EDGE_SOUTH; break;
    case ResizeEdge::West: gdkEdge = GDK_WINDOW_EDGE_WEST; break;
    case ResizeEdge::East: gdkEdge = GDK_WINDOW_EDGE_EAST; break;
    case ResizeEdge::NorthWest: gdkEdge = GDK_WINDOW_EDGE_NORTH_WEST; break;
    case ResizeEdge::NorthEast: gdkEdge = GDK_WINDOW_EDGE_NORTH_EAST; break;
    case ResizeEdge::SouthWest: gdkEdge = GDK_WINDOW_EDGE_SOUTH_WEST; break;
    case ResizeEdge::SouthEast: gdkEdge = GDK_WINDOW_EDGE_SOUTH_EAST; break;
  }
  gtk_window_begin_resize_drag(window(), gdkEdge, 1, x, y, GDK_CURRENT_TIME);
  return true;
}

Point GtkMainWindow::outerPosition() const {
  Point p;
  gtk_window_get_position(window(), &p.x, &p.y);
  return p;
}

Size GtkMainWindow::outerSize() const {
  Size s;
  gtk_window_get_size(window(), &s.width, &s.height);
  return s;
}

Size GtkMainWindow::innerSize() const {
  if (!view_) return outerSize();
  return Size{gtk_widget_get_allocated_width(GTK_WIDGET(view_)), gtk_widget_get_allocated_height(GTK_WIDGET(view_))};
}

std::vector<Rect> GtkMainWindow::monitorWorkAreas() const {
  std::vector<Rect> areas;
  GdkDisplay* display = gtk_widget_get_display(window_);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    areas.push_back({r.x, r.y, r.width, r.height});
  }
  return areas;
}

void GtkMainWindow::toggleDevtools() {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (inspectorOpen_) {
    webkit_web_inspector_close(inspector);
    inspectorOpen_ = false;
  } else {
    webkit_web_inspector_show(inspector);
    inspectorOpen_ = true;
  }
}

// --- file drops -------------------------------------------------------------

bool GtkMainWindow::isFileDrag(GdkDragContext* context) const {
  if (gtk_drag_get_source_widget(context)) return false;  // a drag inside our own page
  const GdkAtom uriList = gdk_atom_intern_static_string(kUriListTarget);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uriList) return true;
  return false;
}

void GtkMainWindow::emitDrag(const char* type, std::vector<std::string> paths, int x, int y) {
  if (!options_.onDragDrop) return;
  options_.onDragDrop(Json{{"type", type}, {"paths", std::move(paths)}, {"position", Json{{"x", x}, {"y", y}}}});
}

gboolean GtkMainWindow::onDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                     gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (!self->isFileDrag(context)) return FALSE;
  DragState& d = self->drag_;
  d.leavePending = false;
  d.x = x;
  d.y = y;
  if (!d.inside && !d.dataRequested) {
    d.dataRequested = true;  // "enter" goes out once the paths are known
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  } else if (d.inside) {
    self->emitDrag("over", d.paths, x, y);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void GtkMainWindow::onDragLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (!self->isFileDrag(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before every drop: decide once the drop had its chance.
  self->drag_.leavePending = true;
  g_idle_add(+[](gpointer data) -> gboolean {
    auto* me = static_cast<GtkMainWindow*>(data);
    DragState& d = me->drag_;
    if (d.leavePending && !d.dropping) {
      const bool wasInside = d.inside || d.dataRequested;
      const int x = d.x, y = d.y;
      d = DragState{};
      if (wasInside) me->emitDrag("leave", {}, x, y);
    }
    return G_SOURCE_REMOVE;
  }, self);
}

gboolean GtkMainWindow::onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                   gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (!self->isFileDrag(context)) return FALSE;
  DragState& d = self->drag_;
  d.dropping = true;
  d.leavePending = false;
  d.x = x;
  d.y = y;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  return TRUE;
}

void GtkMainWindow::onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                       GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (!self->isFileDrag(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  gint length = 0;
  const guchar* raw = gtk_selection_data_get_data_with_length(selection, &length);
  if (raw && length > 0) paths = pathsFromUriList(std::string_view(reinterpret_cast<const char*>(raw), length));
  DragState& d = self->drag_;
  if (d.dropping) {
    const int dropX = d.x, dropY = d.y;
    d = DragState{};
    self->emitDrag("drop", std::move(paths), dropX, dropY);
    gtk_drag_finish(context, TRUE, FALSE, time);
    return;
  }
  d.paths = paths;
  if (!d.inside) {
    d.inside = true;
    self->emitDrag("enter", std::move(paths), d.x, d.y);
  }
}

}  // namespace

std::unique_ptr<MainWindow> createMainWindow(MainWindowOptions options) {
  return std::make_unique<GtkMainWindow>(std::move(options));
}

}  // namespace ambrel::platform
