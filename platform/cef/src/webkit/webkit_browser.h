// A browser of the WebKit engine in the browser process: a WebKitWebView in a GTK window of its
// own, its host and its main frame. Its GTK objects are touched on the UI thread only; the
// engine's calls that may come from other threads post themselves there.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "src/task_queue.h"

namespace cef_internal {

class WebKitBrowserFrame;
class PageAudioTap;

class WebKitBrowser : public CefBrowser, public CefBrowserHost {
 public:
  // UI thread: makes the window and the view; nothing is loaded yet.
  WebKitBrowser(CefRefPtr<CefClient> client, std::shared_ptr<TaskQueue> ui, WebKitWebContext* context,
                const CefWindowInfo& window_info);
  ~WebKitBrowser() override;

  // CefBrowser
  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  // The view's page id, which the web process knows its page by.
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return false; }
  bool IsLoading() override { return loading_; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  CefRefPtr<CefClient> GetClient() override;
  CefRefPtr<CefRequestContext> GetRequestContext() override;
  // The GTK window (a GtkWidget*); null once closed.
  CefWindowHandle GetWindowHandle() override { return window_handle_; }
  void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings, const CefPoint& inspect_element_at) override;
  void CloseDevTools() override;
  bool HasDevTools() override;

  // UI thread.
  void Load(const std::string& url);
  void Close();
  void SendToPage(CefRefPtr<CefProcessMessage> message);
  void Execute(const std::string& code, const std::string& script_url);
  void VisitSource(CefRefPtr<CefStringVisitor> visitor);
  WebKitWebView* view() const { return view_; }
  const std::shared_ptr<TaskQueue>& ui() const { return ui_; }
  std::string url();
  // The GTK window's title and content size; nothing once the browser has closed.
  void SetWindowTitle(const std::string& title);
  void SetWindowContentSize(int width, int height);
  // Called once the browser has closed (the engine lets go of it then).
  void set_on_closed(std::function<void()> fn) { on_closed_ = std::move(fn); }

 private:
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static gboolean OnTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags errors,
                              gpointer self);
  static gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void OnPageClose(WebKitWebView* view, gpointer self);
  static gboolean OnRunFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer self);
  static void OnCloseFlushed(GObject* view, GAsyncResult* result, gpointer self);
  static void OnTlsAllowanceTaken(GObject* manager, GAsyncResult* result, gpointer self);
  static gboolean OnWindowDelete(GtkWidget* window, GdkEvent* event, gpointer self);
  static void OnTitleChanged(GObject* view, GParamSpec* property, gpointer self);
  static gboolean OnKey(GtkWidget* view, GdkEventKey* event, gpointer self);
  static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult* hit, gpointer self);
  void set_url(std::string url);

  const int id_;
  std::shared_ptr<TaskQueue> ui_;
  WebKitWebContext* context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The last keys given to the client (UI thread), so that WebKit's return of a key the page did
  // not take is not given again.
  struct KeySeen {
    GdkEventType type = GDK_NOTHING;
    guint keyval = 0;
    guint16 keycode = 0;
    guint32 time = 0;
    bool operator==(const KeySeen&) const = default;
  };
  static constexpr std::size_t kKeysRemembered = 16;
  std::array<KeySeen, kKeysRemembered> keys_seen_{};
  std::size_t next_key_seen_ = 0;
  // The page's audio, when the client takes it (its audio handler at creation). UI thread.
  std::unique_ptr<PageAudioTap> audio_tap_;
  CefWindowHandle window_handle_ = nullptr;
  std::mutex mu_;
  CefRefPtr<CefClient> client_;
  CefRefPtr<WebKitBrowserFrame> frame_;
  CefRefPtr<CefClient> devtools_client_;
  bool has_devtools_ = false;
  std::string url_;
  std::atomic<bool> valid_{true};
  std::atomic<bool> loading_{false};
  bool failed_ = false;    // the current load has reported its error
  bool closing_ = false;
  // Named by its creator or the application: the page's title does not rename it.
  bool named_ = false;
  bool close_flushing_ = false;  // the page closed itself; the web process is being asked to answer
  bool close_asked_ = false;  // the window's user asked to close it; the page is being asked
  std::function<void()> on_closed_;
  std::string tls_retried_;  // the URL loaded again after its certificate was checked here
  std::string tls_reload_;   // that URL while its certificate's allowance is on its way
  IMPLEMENT_REFCOUNTING(WebKitBrowser);
};

class WebKitBrowserFrame : public CefFrame {
 public:
  explicit WebKitBrowserFrame(CefRefPtr<WebKitBrowser> browser) : browser_(std::move(browser)) {}

  bool IsValid() override { return browser_ && browser_->IsValid(); }
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  CefString GetIdentifier() override;
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
  void LoadURL(const CefString& url) override;
  // Runs in the page's main world after what was sent before; the result is not reported.
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void SendProcessMessage(cef_process_id_t target_process, CefRefPtr<CefProcessMessage> message) override;
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest> request,
                                            CefRefPtr<CefURLRequestClient> client) override;

 private:
  // The browser lets go of its frame when it closes, which ends this cycle.
  const CefRefPtr<WebKitBrowser> browser_;
  IMPLEMENT_REFCOUNTING(WebKitBrowserFrame);
};

// Runs fn on the UI thread: at once when already there, else posted.
bool RunOnWebKitUi(const std::shared_ptr<TaskQueue>& ui, std::function<void()> fn);

}  // namespace cef_internal
