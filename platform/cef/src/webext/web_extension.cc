// The entry of the web process extension: the renderer's main thread (TID_RENDERER) is the web
// process's main thread, the registered extensions are installed into each new document of a
// main frame whose origin the filter accepts, and process messages come and go as WebKit user
// messages.
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_urlrequest.h"  // complete for the frame's CreateURLRequest under gcc
#include "include/wrapper/cef_extension_origins.h"
#include "include/wrapper/cef_view_snapshot.h"
#include "include/wrapper/cef_web_extension.h"
#include "src/engine_state.h"
#include "src/native_declarations.h"
#include "src/url.h"
#include "src/webkit/close_flush.h"
#include "src/webkit/console_message.h"
#include "src/webkit/glib_task_source.h"
#include "src/webkit/message_variant.h"
#include "src/webkit/view_snapshot.h"
#include "src/webkit/web_process_message.h"
#include "src/webext/jsc_context.h"
#include "src/webext/jsc_value.h"

namespace cef_internal {

namespace {

struct Extension {
  std::string name;
  std::string code;
  CefRefPtr<CefV8Handler> handler;
  std::vector<std::string> natives;
};

class PageBrowser;

struct WebProcess {
  CefRefPtr<CefApp> app;
  std::shared_ptr<TaskQueue> queue;
  std::unique_ptr<GlibTaskSource> source;
  std::vector<Extension> extensions;
  CefExtensionOriginFilter origin_filter;
  bool registering = false;  // inside OnWebKitInitialized
  std::map<int, CefRefPtr<PageBrowser>> browsers;
};

WebProcess* g_process = nullptr;  // for the life of the web process

CefRefPtr<CefRenderProcessHandler> Handler() {
  return g_process && g_process->app ? g_process->app->GetRenderProcessHandler() : nullptr;
}

class PageFrame;

// The renderer's view of one page: its id is the page id the browser process knows the view by.
class PageBrowser : public CefBrowser {
 public:
  explicit PageBrowser(WebKitWebPage* page) : page_(page), id_(static_cast<int>(webkit_web_page_get_id(page))) {}

  bool IsValid() override { return page_ != nullptr; }
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return false; }
  bool IsLoading() override { return false; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }

  WebKitWebPage* page() const { return page_; }
  CefRefPtr<JscContext> context() const { return context_; }
  // A new document loaded from `url` (WebKit's address of the frame's document, after redirects).
  void NewDocument(JSGlobalContextRef js, const std::string& url);
  void Gone();

 private:
  WebKitWebPage* page_;  // owned by WebKit; cleared when it goes
  const int id_;
  CefRefPtr<PageFrame> frame_;
  CefRefPtr<JscContext> context_;
  IMPLEMENT_REFCOUNTING(PageBrowser);
};

class PageFrame : public CefFrame {
 public:
  explicit PageFrame(PageBrowser* browser) : browser_(browser) {}

  bool IsValid() override { return browser_ && browser_->IsValid(); }
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  CefString GetIdentifier() override { return browser_ ? std::to_string(browser_->GetIdentifier()) + "-main" : ""; }
  CefString GetURL() override {
    const char* uri = browser_ && browser_->page() ? webkit_web_page_get_uri(browser_->page()) : nullptr;
    return uri ? uri : "";
  }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  void LoadURL(const CefString&) override {}
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override {
    CefRefPtr<JscContext> context = browser_ ? browser_->context() : nullptr;
    std::string error;
    if (context) context->Evaluate(code.ToString16(), script_url.ToString(), start_line, error);
  }
  void GetSource(CefRefPtr<CefStringVisitor>) override {}
  CefRefPtr<CefV8Context> GetV8Context() override { return browser_ ? browser_->context().get() : nullptr; }
  void SendProcessMessage(cef_process_id_t target_process, CefRefPtr<CefProcessMessage> message) override {
    if (target_process != PID_BROWSER || !message || !browser_ || !browser_->page()) return;
    webkit_web_page_send_message_to_view(browser_->page(), UserMessageFromProcessMessage(message), nullptr, nullptr,
                                         nullptr);
  }
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest>, CefRefPtr<CefURLRequestClient>) override {
    return nullptr;
  }

  // The page has gone: the frame answers as an invalid one from now on.
  void Detach() { browser_ = nullptr; }

 private:
  // The browser drops its frame when the page goes, which ends this cycle.
  CefRefPtr<PageBrowser> browser_;
  IMPLEMENT_REFCOUNTING(PageFrame);
};

CefRefPtr<CefFrame> PageBrowser::GetMainFrame() {
  if (!frame_) frame_ = new PageFrame(this);
  return frame_.get();
}

// Defines object[name] = value, enumerable, neither writable nor configurable.
void DefineReadOnly(JSContextRef ctx, JSObjectRef object, const std::string& name, JSValueRef value) {
  JSStringRef key = JSStringCreateWithUTF8CString(name.c_str());
  JSObjectSetProperty(ctx, object, key, value, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
  JSStringRelease(key);
}

// The console functions of the page and its uncaught errors report through this native, which
// the page cannot reach by name: it is handed to the bridge's script as an argument.
constexpr char16_t kConsoleBridge[] = uR"((function (report) {
  var levels = {log: 2, info: 2, debug: 1, warn: 3, error: 4};
  Object.keys(levels).forEach(function (name) {
    var original = console[name];
    console[name] = function () {
      report(levels[name], Array.prototype.map.call(arguments, String).join(" "), location.href, 0);
      return original.apply(console, arguments);
    };
  });
  addEventListener("error", function (event) {
    report(4, "Uncaught " + event.message, event.filename || location.href, event.lineno || 0);
  });
}))";

void ReportConsole(int browser_id, int level, const CefString& text, const CefString& source, int line) {
  auto it = g_process->browsers.find(browser_id);
  if (it == g_process->browsers.end()) return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kConsoleMessageName);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetInt(0, level);
  list->SetString(1, text);
  list->SetString(2, source);
  list->SetInt(3, line);
  it->second->GetMainFrame()->SendProcessMessage(PID_BROWSER, message);
}

class ConsoleReport : public CefV8Handler {
 public:
  explicit ConsoleReport(int browser_id) : browser_id_(browser_id) {}
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
               CefString&) override {
    if (arguments.size() == 4) {
      ReportConsole(browser_id_, arguments[0]->GetIntValue(), arguments[1]->GetStringValue(),
                    arguments[2]->GetStringValue(), arguments[3]->GetIntValue());
    }
    return true;
  }

 private:
  const int browser_id_;
  IMPLEMENT_REFCOUNTING(ConsoleReport);
};

void InstallConsole(JscContext& context, int browser_id) {
  JSContextRef ctx = context.js();
  JSStringRef code = MakeJsString(CefString(std::u16string(kConsoleBridge)));
  JSValueRef bridge = JSEvaluateScript(ctx, code, nullptr, nullptr, 1, nullptr);
  JSStringRelease(code);
  if (!bridge || !JSValueIsObject(ctx, bridge)) return;
  JSValueRef report = MakeNativeFunction(context, CefString("report"), new ConsoleReport(browser_id));
  JSObjectCallAsFunction(ctx, JSValueToObject(ctx, bridge, nullptr), nullptr, 1, &report, nullptr);
}

void InstallExtensions(JscContext& context, int browser_id) {
  JSContextRef ctx = context.js();
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSObjectRef app = JSObjectMake(ctx, nullptr, nullptr);
  DefineReadOnly(ctx, global, kAppObject, app);
  for (const Extension& e : g_process->extensions) {
    JSObjectRef holder = JSObjectMake(ctx, nullptr, nullptr);
    for (const std::string& native : e.natives) {
      DefineReadOnly(ctx, holder, native, MakeNativeFunction(context, CefString(native), e.handler));
    }
    DefineReadOnly(ctx, app, e.name, holder);
    std::string error;
    if (!context.Evaluate(CefString(RewriteNativeDeclarations(e.code, e.name)).ToString16(), e.name, 1, error)) {
      ReportConsole(browser_id, LOGSEVERITY_ERROR, "Uncaught " + error, e.name, 1);
    }
  }
}

void PageBrowser::NewDocument(JSGlobalContextRef js, const std::string& url) {
  if (context_) context_->Invalidate();
  context_ = new JscContext(js, this, GetMainFrame(), g_process->queue);
  InstallConsole(*context_, id_);
  if (!g_process->origin_filter || g_process->origin_filter(WebOrigin(url))) InstallExtensions(*context_, id_);
}

void PageBrowser::Gone() {
  if (context_) context_->Invalidate();
  context_ = nullptr;
  if (frame_) frame_->Detach();
  frame_ = nullptr;
  page_ = nullptr;
}

void OnWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  auto it = g_process->browsers.find(static_cast<int>(webkit_web_page_get_id(page)));
  if (it == g_process->browsers.end()) return;
  // The C API's global context of the frame: its replacement in the GLib API has no C handle.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  JSGlobalContextRef js = webkit_frame_get_javascript_global_context(frame);
#pragma GCC diagnostic pop
  // The frame's address is the loader's, where the document came from: nothing the page sets.
  const char* uri = webkit_frame_get_uri(frame);
  it->second->NewDocument(js, uri ? uri : "");
}

gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCloseFlushMessageName) == 0) {
    webkit_user_message_send_reply(message, webkit_user_message_new(kCloseFlushMessageName, nullptr));
    return TRUE;
  }
  auto it = g_process->browsers.find(static_cast<int>(webkit_web_page_get_id(page)));
  CefRefPtr<CefRenderProcessHandler> handler = Handler();
  CefRefPtr<CefProcessMessage> decoded = ProcessMessageFromUserMessage(message);
  if (it == g_process->browsers.end() || !handler || !decoded) return FALSE;
  CefRefPtr<PageBrowser> browser = it->second;
  return handler->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_BROWSER, decoded) ? TRUE : FALSE;
}

void OnPageGone(gpointer data, GObject* page) {
  const int id = GPOINTER_TO_INT(data);
  (void)page;
  auto it = g_process->browsers.find(id);
  if (it == g_process->browsers.end()) return;
  it->second->Gone();
  g_process->browsers.erase(it);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  const int id = static_cast<int>(webkit_web_page_get_id(page));
  g_process->browsers[id] = new PageBrowser(page);
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
  g_object_weak_ref(G_OBJECT(page), OnPageGone, GINT_TO_POINTER(id));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kWebProcessMessageName, g_variant_new_int32(::getpid())),
                                       nullptr, nullptr, nullptr);
}

CefRefPtr<CefCommandLine> RendererCommandLine(GVariant* data) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  std::vector<std::string> items;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    const gchar** strings = g_variant_get_strv(data, &count);
    for (gsize i = 0; i < count; ++i) items.emplace_back(strings[i]);
    g_free(strings);
  }
  if (items.empty()) items = {"web-process", "--type=renderer"};
  std::vector<const char*> argv;
  for (const std::string& item : items) argv.push_back(item.c_str());
  line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  return line;
}

// One snapshot asked for: the waiting thread and the main thread's answer meet here.
struct SnapshotRequest {
  std::mutex mu;
  std::condition_variable done;
  bool answered = false;
  bool ok = false;
  CefViewSnapshot snapshot;

  void Answer(bool got, CefViewSnapshot picture) {
    {
      std::lock_guard lock(mu);
      answered = true;
      ok = got;
      snapshot = std::move(picture);
    }
    done.notify_all();
  }
};

void SnapshotAnswered(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<SnapshotRequest>> request(static_cast<std::shared_ptr<SnapshotRequest>*>(data));
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
  CefViewSnapshot snapshot;
  const bool ok = reply && SnapshotFromVariant(webkit_user_message_get_parameters(reply), snapshot);
  if (reply) g_object_unref(reply);
  (*request)->Answer(ok, std::move(snapshot));
}

}  // namespace

bool RegisterWebExtension(const std::string& name, const std::string& code, CefRefPtr<CefV8Handler> handler) {
  if (!g_process || name.empty() || code.empty() || !handler) return false;
  for (const Extension& e : g_process->extensions) {
    if (e.name == name) return false;
  }
  g_process->extensions.push_back(Extension{name, code, handler, DeclaredNativeFunctions(code)});
  return true;
}

}  // namespace cef_internal

bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  if (!cef_internal::OnScriptThread()) return false;
  return cef_internal::RegisterWebExtension(extension_name.ToString(), javascript_code.ToString(), handler);
}

bool CefSetExtensionOriginFilter(CefExtensionOriginFilter filter) {
  using namespace cef_internal;
  if (!g_process || !OnScriptThread()) return false;
  g_process->origin_filter = std::move(filter);
  return true;
}

bool CefTakeViewSnapshot(int browser_id, CefViewSnapshot& snapshot, int timeout_ms) {
  using namespace cef_internal;
  // The answer arrives on the main thread, which must not be the one waiting for it.
  if (OnScriptThread() || timeout_ms <= 0) return false;
  // Set once when the module loads, before any page exists; the browsers are the main thread's.
  if (!g_process) return false;
  auto request = std::make_shared<SnapshotRequest>();
  const bool posted = g_process->queue->PostFn([browser_id, request] {
    auto it = g_process->browsers.find(browser_id);
    if (it == g_process->browsers.end() || !it->second->page()) {
      request->Answer(false, CefViewSnapshot());
      return;
    }
    webkit_web_page_send_message_to_view(it->second->page(), webkit_user_message_new(kViewSnapshotMessageName, nullptr),
                                         nullptr, SnapshotAnswered, new std::shared_ptr<SnapshotRequest>(request));
  });
  if (!posted) return false;
  std::unique_lock lock(request->mu);
  if (!request->done.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return request->answered; })) return false;
  if (!request->ok) return false;
  snapshot = std::move(request->snapshot);
  return true;
}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                GVariant* user_data) {
  using namespace cef_internal;
  MarkScriptThread();
  auto* process = new WebProcess;
  g_process = process;
  process->queue = std::make_shared<TaskQueue>(TID_RENDERER, std::make_shared<SteadyClock>());
  process->source = std::make_unique<GlibTaskSource>(process->queue);
  EngineState::Get().RegisterQueue(process->queue);
  CefRefPtr<CefCommandLine> command_line = RendererCommandLine(user_data);
  EngineState::Get().SetGlobalCommandLine(command_line);
  process->app = CefCreateWebExtensionApp();
  // The web process's main thread is the renderer thread for the process's life: natives, signals
  // and tasks all run there.
  new ScopedThreadBinding(process->queue);
  if (process->app) process->app->OnBeforeCommandLineProcessing("renderer", command_line);
  if (CefRefPtr<CefRenderProcessHandler> handler = Handler()) {
    // Extensions are registered before any page exists, as in a renderer of the engine's own.
    process->registering = true;
    handler->OnWebKitInitialized();
    process->registering = false;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                   nullptr);
}
