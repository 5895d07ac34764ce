#include "src/webkit/webkit_browser.h"

#include <algorithm>

#include "include/cef_request.h"
#include "include/cef_request_context.h"
#include "include/cef_urlrequest.h"
#include "include/wrapper/cef_browser_window.h"
#include "src/url.h"
#include "src/url_request.h"
#include "src/webkit/close_flush.h"
#include "src/webkit/console_message.h"
#include "src/webkit/context_menu.h"
#include "src/webkit/file_chooser.h"
#include "src/webkit/message_variant.h"
#include "src/webkit/page_audio.h"
#include "src/webkit/tls_trust.h"
#include "src/webkit/view_snapshot.h"
#include "src/webkit/web_process_message.h"

namespace cef_internal {

namespace {

constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

WebKitBrowser* Self(gpointer data) { return static_cast<WebKitBrowser*>(data); }

cef_errorcode_t ErrorCode(const GError* error) {
  if (!error) return ERR_FAILED;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return ERR_ABORTED;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL)) return ERR_UNKNOWN_URL_SCHEME;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST)) return ERR_FILE_NOT_FOUND;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return ERR_ABORTED;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return ERR_CONNECTION_REFUSED;
      case G_IO_ERROR_TIMED_OUT: return ERR_TIMED_OUT;
      case G_IO_ERROR_HOST_NOT_FOUND: return ERR_NAME_NOT_RESOLVED;
      case G_IO_ERROR_CONNECTION_CLOSED: return ERR_CONNECTION_CLOSED;
      default: break;
    }
  }
  if (error->domain == G_RESOLVER_ERROR) return ERR_NAME_NOT_RESOLVED;
  return ERR_FAILED;
}

struct SourceRequest {
  CefRefPtr<CefStringVisitor> visitor;
};

void SourceReady(GObject* resource, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<SourceRequest*>(data);
  gsize length = 0;
  guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(resource), result, &length, nullptr);
  request->visitor->Visit(bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string());
  g_free(bytes);
  delete request;
}

// The view's picture for the web process that asked: the message is held until it is answered.
void SnapshotReady(GObject* view, GAsyncResult* result, gpointer data) {
  auto* message = static_cast<WebKitUserMessage*>(data);
  CefViewSnapshot snapshot;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data_start = cairo_image_surface_get_data(surface);
    if (data_start && width > 0 && height > 0 && width <= kMaxSnapshotSide && height <= kMaxSnapshotSide) {
      // Cairo's ARGB32 is B, G, R, A in memory on this (little-endian) machine; a view is opaque.
      const std::size_t row = static_cast<std::size_t>(width) * 4;
      snapshot.width = width;
      snapshot.height = height;
      snapshot.pixels.resize(row * static_cast<std::size_t>(height));
      for (int y = 0; y < height; ++y) {
        std::copy_n(data_start + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), row,
                    snapshot.pixels.data() + static_cast<std::size_t>(y) * row);
      }
    }
  }
  if (surface) cairo_surface_destroy(surface);
  // No picture answers with an empty one, so the web process stops waiting at once.
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kViewSnapshotMessageName, snapshot.width > 0 ? SnapshotToVariant(snapshot) : nullptr));
  g_object_unref(message);
}

}  // namespace

bool RunOnWebKitUi(const std::shared_ptr<TaskQueue>& ui, std::function<void()> fn) {
  if (!ui) return false;
  if (CurrentQueue() == ui) {
    fn();
    return true;
  }
  return ui->PostFn(std::move(fn));
}

WebKitBrowser::WebKitBrowser(CefRefPtr<CefClient> client, std::shared_ptr<TaskQueue> ui, WebKitWebContext* context,
                             const CefWindowInfo& window_info)
    : id_(0), ui_(std::move(ui)), context_(context), client_(std::move(client)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_default_size(GTK_WINDOW(window_), window_info.width > 0 ? window_info.width : kDefaultWidth,
                              window_info.height > 0 ? window_info.height : kDefaultHeight);
  // Bounds given place the window, also at the origin: moved before it is shown, it carries its
  // position in WM_NORMAL_HINTS, which a window manager honours. The position counts from the
  // work area of the monitor it opens on.
  const bool placed = window_info.x || window_info.y || (window_info.width > 0 && window_info.height > 0);
  if (placed) {
    GdkRectangle area{0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(GTK_WINDOW(window_), area.x + window_info.x, area.y + window_info.y);
  }
  named_ = !window_info.window_name.empty();
  if (named_) gtk_window_set_title(GTK_WINDOW(window_), window_info.window_name.ToString().c_str());
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Software GL costs about four times the CPU of plain drawing on a machine without a GPU.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  const_cast<int&>(id_) = static_cast<int>(webkit_web_view_get_page_id(view_));
  window_handle_ = reinterpret_cast<CefWindowHandle>(window_);
  frame_ = new WebKitBrowserFrame(this);
  if (CefRefPtr<CefAudioHandler> audio = client_ ? client_->GetAudioHandler() : nullptr) {
    audio_tap_ = std::make_unique<PageAudioTap>(this, audio);
  }
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "close", G_CALLBACK(OnPageClose), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnWindowDelete), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitleChanged), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(OnRunFileChooser), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(OnKey), this);
  if (!window_info.hidden) gtk_widget_show_all(window_);
}

WebKitBrowser::~WebKitBrowser() {
  if (window_) {
    // Only reached when the UI thread never closed the browser; GTK objects are its own.
    g_object_unref(window_);
  }
}

bool WebKitBrowser::IsSame(CefRefPtr<CefBrowser> that) {
  return that && dynamic_cast<WebKitBrowser*>(that.get()) == this;
}

CefRefPtr<CefFrame> WebKitBrowser::GetMainFrame() {
  std::lock_guard lock(mu_);
  return frame_.get();
}

CefRefPtr<CefClient> WebKitBrowser::GetClient() {
  std::lock_guard lock(mu_);
  return client_;
}

CefRefPtr<CefRequestContext> WebKitBrowser::GetRequestContext() { return CefRequestContext::GetGlobalContext(); }

void WebKitBrowser::CloseBrowser(bool /*force_close*/) {
  // The page is not asked (no beforeunload): forced and unforced closes are the same.
  CefRefPtr<WebKitBrowser> self(this);
  RunOnWebKitUi(ui_, [self] { self->Close(); });
}

void WebKitBrowser::Close() {
  if (closing_) return;
  closing_ = true;
  CefRefPtr<CefClient> client = GetClient();
  if (CefRefPtr<CefLifeSpanHandler> life = client ? client->GetLifeSpanHandler() : nullptr) {
    life->DoClose(this);
    life->OnBeforeClose(this);
  }
  valid_ = false;
  loading_ = false;
  audio_tap_.reset();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
  window_ = nullptr;
  view_ = nullptr;
  window_handle_ = nullptr;
  CefRefPtr<WebKitBrowserFrame> gone_frame;
  CefRefPtr<CefClient> gone_client, gone_devtools;
  {
    std::lock_guard lock(mu_);
    gone_frame.swap(frame_);
    gone_client.swap(client_);
    gone_devtools.swap(devtools_client_);
  }
  if (auto done = std::move(on_closed_)) done();
}

void WebKitBrowser::SetWindowTitle(const std::string& title) {
  named_ = true;
  if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

// The client sees each key before the page does, and may keep it from the page.
gboolean WebKitBrowser::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  WebKitBrowser* self = Self(data);
  CefRefPtr<CefClient> client = self->GetClient();
  CefRefPtr<CefKeyboardHandler> keys = client ? client->GetKeyboardHandler() : nullptr;
  if (!keys || !event) return FALSE;
  // A key the page did not take comes back to the view from WebKit: the client saw it already.
  const KeySeen seen{event->type, event->keyval, event->hardware_keycode, event->time};
  if (std::find(self->keys_seen_.begin(), self->keys_seen_.end(), seen) != self->keys_seen_.end()) return FALSE;
  self->keys_seen_[self->next_key_seen_] = seen;
  self->next_key_seen_ = (self->next_key_seen_ + 1) % self->keys_seen_.size();
  CefKeyEvent key;
  key.type = event->type == GDK_KEY_RELEASE ? KEYEVENT_KEYUP : KEYEVENT_RAWKEYDOWN;
  key.native_key_code = event->hardware_keycode;
  const guint32 unicode = gdk_keyval_to_unicode(event->keyval);
  key.character = unicode <= 0xFFFF ? static_cast<char16_t>(unicode) : 0;
  key.unmodified_character = key.character;
  bool shortcut = false;
  return keys->OnPreKeyEvent(self, key, event, &shortcut) ? TRUE : FALSE;
}

// The client trims the page's menu; WebKit then shows what is left.
gboolean WebKitBrowser::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                      gpointer data) {
  WebKitBrowser* self = Self(data);
  CefRefPtr<CefClient> client = self->GetClient();
  if (CefRefPtr<CefContextMenuHandler> handler = client ? client->GetContextMenuHandler() : nullptr) {
    TrimContextMenu(menu, *handler, self, self->GetMainFrame(), hit);
  }
  return FALSE;
}

gboolean WebKitBrowser::OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  WebKitBrowser* self = Self(data);
  CefRefPtr<CefClient> client = self->GetClient();
  CefRefPtr<CefDialogHandler> handler = client ? client->GetDialogHandler() : nullptr;
  return RunFileChooser(request, handler.get(), self);
}

// A window nobody named is named by its page's <title>, as a browser names its windows.
void WebKitBrowser::OnTitleChanged(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitBrowser*>(data);
  if (self->named_ || !self->window_ || !self->view_) return;
  const gchar* title = webkit_web_view_get_title(self->view_);
  if (title != nullptr && *title != '\0') gtk_window_set_title(GTK_WINDOW(self->window_), title);
}

void WebKitBrowser::SetWindowContentSize(int width, int height) {
  // Without a window manager the X window takes this size at once; with one, its frame is added.
  if (window_) gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void WebKitBrowser::ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient> client, const CefBrowserSettings&,
                                 const CefPoint&) {
  std::lock_guard lock(mu_);
  has_devtools_ = true;
  devtools_client_ = client;
}

void WebKitBrowser::CloseDevTools() {
  std::lock_guard lock(mu_);
  has_devtools_ = false;
  devtools_client_ = nullptr;
}

bool WebKitBrowser::HasDevTools() {
  std::lock_guard lock(mu_);
  return has_devtools_;
}

std::string WebKitBrowser::url() {
  std::lock_guard lock(mu_);
  return url_;
}

void WebKitBrowser::set_url(std::string url) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
}

void WebKitBrowser::Load(const std::string& url) {
  if (!view_) return;
  tls_retried_.clear();
  tls_reload_.clear();
  if (IsBlockedPort(url)) {
    // WebKit would keep the page it has (about:blank at first) and tell nobody: the load fails
    // as any other that cannot be made, after this call as the engine's failures come.
    CefRefPtr<WebKitBrowser> self(this);
    ui_->PostFn([self, url] {
      CefRefPtr<CefClient> client = self->GetClient();
      CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
      CefRefPtr<CefFrame> frame = self->GetMainFrame();
      if (load && frame && self->IsValid()) load->OnLoadError(self, frame, ERR_UNSAFE_PORT, "Not allowed to use restricted network port", url);
    });
    return;
  }
  webkit_web_view_load_uri(view_, url.c_str());
}

void WebKitBrowser::SendToPage(CefRefPtr<CefProcessMessage> message) {
  if (!view_) return;
  webkit_web_view_send_message_to_page(view_, UserMessageFromProcessMessage(message), nullptr, nullptr, nullptr);
}

void WebKitBrowser::Execute(const std::string& code, const std::string& script_url) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, code.data(), static_cast<gssize>(code.size()), nullptr,
                                      script_url.empty() ? nullptr : script_url.c_str(), nullptr, nullptr, nullptr);
}

void WebKitBrowser::VisitSource(CefRefPtr<CefStringVisitor> visitor) {
  WebKitWebResource* resource = view_ ? webkit_web_view_get_main_resource(view_) : nullptr;
  if (!resource) {
    ui_->PostFn([visitor] { visitor->Visit(CefString()); });
    return;
  }
  webkit_web_resource_get_data(resource, nullptr, SourceReady, new SourceRequest{visitor});
}

void WebKitBrowser::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  CefRefPtr<WebKitBrowser> self(Self(data));
  CefRefPtr<CefClient> client = self->GetClient();
  CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->failed_ = false;
      self->loading_ = true;
      if (const char* uri = webkit_web_view_get_uri(view)) self->set_url(uri);
      if (load) load->OnLoadingStateChange(self, true, webkit_web_view_can_go_back(view), webkit_web_view_can_go_forward(view));
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (const char* uri = webkit_web_view_get_uri(view)) self->set_url(uri);
      break;
    case WEBKIT_LOAD_FINISHED: {
      self->loading_ = false;
      if (load && !self->failed_) {
        int status = 0;
        if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
          if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
            status = static_cast<int>(webkit_uri_response_get_status_code(response));
          }
        }
        CefRefPtr<CefFrame> frame = self->GetMainFrame();
        if (frame) load->OnLoadEnd(self, frame, status);
      }
      if (load && self->IsValid()) load->OnLoadingStateChange(self, false, webkit_web_view_can_go_back(view), webkit_web_view_can_go_forward(view));
      break;
    }
    default:
      break;
  }
}

gboolean WebKitBrowser::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  CefRefPtr<WebKitBrowser> self(Self(data));
  self->failed_ = true;
  CefRefPtr<CefClient> client = self->GetClient();
  CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
  CefRefPtr<CefFrame> frame = self->GetMainFrame();
  if (load && frame) {
    load->OnLoadError(self, frame, ErrorCode(error), error ? error->message : "load failed", uri ? uri : "");
  }
  return TRUE;  // no error page of WebKit's own
}

gboolean WebKitBrowser::OnTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                    GTlsCertificateFlags errors, gpointer data) {
  CefRefPtr<WebKitBrowser> self(Self(data));
  const std::string target = uri ? uri : "";
  // The certificates trusted besides the system's (SSL_CERT_FILE) are checked here once per load;
  // a certificate they vouch for is allowed for its host and the page is loaded again.
  std::string host;
  self->failed_ = true;  // the refused attempt ends without a load end of its own
  if (self->tls_retried_ != target && TrustedByExtraAuthorities(target, certificate, host)) {
    self->tls_retried_ = target;
    self->tls_reload_ = target;
    webkit_web_context_allow_tls_certificate_for_host(self->context_, certificate, host.c_str());
    // The allowance reaches the network process on the context's own channel while a load goes
    // through the web process, so a reload sent at once can overtake it and be refused again. A
    // fetch of the cookies is answered on the allowance's channel, after it: the reload waits.
    self->AddRef();  // released by the answer, which always comes
    webkit_website_data_manager_fetch(webkit_web_context_get_website_data_manager(self->context_),
                                      WEBKIT_WEBSITE_DATA_COOKIES, nullptr, OnTlsAllowanceTaken, self.get());
    return TRUE;
  }
  CefRefPtr<CefClient> client = self->GetClient();
  CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
  CefRefPtr<CefFrame> frame = self->GetMainFrame();
  if (load && frame) {
    load->OnLoadError(self, frame, ERR_CERT_AUTHORITY_INVALID, TlsErrorText(errors), target);
  }
  return TRUE;
}

void WebKitBrowser::OnTlsAllowanceTaken(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<WebKitBrowser*>(data);
  GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
  g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  // Not when the browser closed or was sent elsewhere meanwhile.
  if (self->view_ && !self->tls_reload_.empty()) {
    webkit_web_view_load_uri(self->view_, self->tls_reload_.c_str());
  }
  self->tls_reload_.clear();
  self->Release();
}

gboolean WebKitBrowser::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  CefRefPtr<WebKitBrowser> self(Self(data));
  if (g_strcmp0(webkit_user_message_get_name(message), kViewSnapshotMessageName) == 0) {
    webkit_web_view_get_snapshot(self->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 SnapshotReady, g_object_ref(message));
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kWebProcessMessageName) == 0) {
    GVariant* pid = webkit_user_message_get_parameters(message);
    if (self->audio_tap_ && pid && g_variant_is_of_type(pid, G_VARIANT_TYPE_INT32)) {
      self->audio_tap_->SetWebProcess(g_variant_get_int32(pid));
    }
    return TRUE;
  }
  CefRefPtr<CefProcessMessage> decoded = ProcessMessageFromUserMessage(message);
  CefRefPtr<CefClient> client = self->GetClient();
  CefRefPtr<CefFrame> frame = self->GetMainFrame();
  // A message that does not decode is dropped: the web process is not trusted to speak sense.
  if (!decoded || !client || !frame) return FALSE;
  if (decoded->GetName() == kConsoleMessageName) {
    CefRefPtr<CefListValue> args = decoded->GetArgumentList();
    CefRefPtr<CefDisplayHandler> display = client->GetDisplayHandler();
    const int level = args->GetInt(0);
    if (display && level >= LOGSEVERITY_VERBOSE && level <= LOGSEVERITY_ERROR) {
      display->OnConsoleMessage(self, static_cast<cef_log_severity_t>(level), args->GetString(1), args->GetString(2),
                                std::max(0, args->GetInt(3)));
    }
    return TRUE;
  }
  return client->OnProcessMessageReceived(self, frame, PID_RENDERER, decoded) ? TRUE : FALSE;
}

void WebKitBrowser::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  CefRefPtr<WebKitBrowser> self(Self(data));
  CefRefPtr<CefClient> client = self->GetClient();
  CefRefPtr<CefRequestHandler> requests = client ? client->GetRequestHandler() : nullptr;
  if (!requests) return;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      requests->OnRenderProcessTerminated(self, TS_PROCESS_CRASHED, 0, "crashed");
      break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      requests->OnRenderProcessTerminated(self, TS_PROCESS_OOM, 0, "out of memory");
      break;
    default:
      requests->OnRenderProcessTerminated(self, TS_PROCESS_WAS_KILLED, 0, "ended");
      break;
  }
}

gboolean WebKitBrowser::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  CefRefPtr<WebKitBrowser> self(Self(data));
  CefRefPtr<CefClient> client = self->GetClient();
  CefRefPtr<CefRequestHandler> requests = client ? client->GetRequestHandler() : nullptr;
  CefRefPtr<CefFrame> frame = self->GetMainFrame();
  if (!requests || !frame) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  CefRefPtr<CefRequest> cef_request = CefRequest::Create();
  cef_request->SetURL(webkit_uri_request_get_uri(request));
  if (const char* method = webkit_uri_request_get_http_method(request)) cef_request->SetMethod(method);
  const bool is_redirect = webkit_navigation_action_is_redirect(action);
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (requests->OnBeforeBrowse(self, frame, cef_request, gesture, is_redirect)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebKitBrowser::OnPageClose(WebKitWebView* view, gpointer data) {
  // Closed once the web process has answered, so what the page sent before closing arrives first.
  CefRefPtr<WebKitBrowser> self(Self(data));
  if (self->close_flushing_) return;
  self->close_flushing_ = true;
  self->AddRef();  // released by the answer, which always comes (an error if the page is gone)
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(kCloseFlushMessageName, nullptr), nullptr,
                                       OnCloseFlushed, self.get());
}

void WebKitBrowser::OnCloseFlushed(GObject* view, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<WebKitBrowser*>(data);
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (reply) g_object_unref(reply);
  self->CloseBrowser(false);
  self->Release();
}

gboolean WebKitBrowser::OnWindowDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // Closed by its user: the page hears it (beforeunload) and the browser closes through the
  // view's "close", as for the page's own window.close(). Asked again while a page does not
  // answer, it closes at once. GTK never destroys the window itself: Close() does.
  CefRefPtr<WebKitBrowser> self(Self(data));
  if (self->close_asked_) {
    self->Close();
  } else {
    self->close_asked_ = true;
    webkit_web_view_try_close(self->view_);
  }
  return TRUE;
}

CefString WebKitBrowserFrame::GetIdentifier() { return std::to_string(browser_->GetIdentifier()) + "-main"; }

CefString WebKitBrowserFrame::GetURL() { return browser_->url(); }

void WebKitBrowserFrame::LoadURL(const CefString& url) {
  CefRefPtr<WebKitBrowser> browser = browser_;
  RunOnWebKitUi(browser->ui(), [browser, target = url.ToString()] { browser->Load(target); });
}

void WebKitBrowserFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int /*start_line*/) {
  CefRefPtr<WebKitBrowser> browser = browser_;
  RunOnWebKitUi(browser->ui(), [browser, text = code.ToString(), source = script_url.ToString()] {
    browser->Execute(text, source);
  });
}

void WebKitBrowserFrame::GetSource(CefRefPtr<CefStringVisitor> visitor) {
  if (!visitor) return;
  CefRefPtr<WebKitBrowser> browser = browser_;
  // Delivered later, never from inside the caller.
  browser->ui()->PostFn([browser, visitor] { browser->VisitSource(visitor); });
}

void WebKitBrowserFrame::SendProcessMessage(cef_process_id_t target_process, CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_RENDERER || !message) return;
  // Copied now, so later changes by the caller do not travel.
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  CefRefPtr<WebKitBrowser> browser = browser_;
  RunOnWebKitUi(browser->ui(), [browser, copy] { browser->SendToPage(copy); });
}

CefRefPtr<CefURLRequest> WebKitBrowserFrame::CreateURLRequest(CefRefPtr<CefRequest> request,
                                                              CefRefPtr<CefURLRequestClient> client) {
  return StartURLRequest(std::move(request), std::move(client), true);
}

}  // namespace cef_internal

namespace {
// The WebKit browser behind `browser`, when it is one of this process's.
CefRefPtr<cef_internal::WebKitBrowser> WebKitBrowserOf(const CefRefPtr<CefBrowser>& browser) {
  auto* own = dynamic_cast<cef_internal::WebKitBrowser*>(browser.get());
  if (own == nullptr || !own->IsValid()) return nullptr;
  return own;
}
}  // namespace

bool CefSetBrowserWindowTitle(CefRefPtr<CefBrowser> browser, const CefString& title) {
  CefRefPtr<cef_internal::WebKitBrowser> own = WebKitBrowserOf(browser);
  if (!own) return false;
  return cef_internal::RunOnWebKitUi(own->ui(), [own, text = title.ToString()] { own->SetWindowTitle(text); });
}

bool CefSetBrowserWindowContentSize(CefRefPtr<CefBrowser> browser, int width, int height) {
  CefRefPtr<cef_internal::WebKitBrowser> own = WebKitBrowserOf(browser);
  if (!own || width <= 0 || height <= 0) return false;
  return cef_internal::RunOnWebKitUi(own->ui(), [own, width, height] { own->SetWindowContentSize(width, height); });
}
