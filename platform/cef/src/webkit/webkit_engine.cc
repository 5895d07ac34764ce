#include "src/webkit/webkit_engine.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "include/cef_client.h"
#include "include/wrapper/cef_extension_origins.h"
#include "src/engine_state.h"
#include "src/private_display.h"
#include "src/webkit/cookie_sync.h"
#include "src/webkit/download.h"
#include "src/webkit/glib_task_source.h"
#include "src/webkit/webkit_browser.h"

namespace cef_internal {

namespace {

#ifdef QUENTH_WEBKIT_ONLY
std::atomic<bool> g_use_webkit{true};  // the only engine of this build
#else
std::atomic<bool> g_use_webkit{false};
#endif

struct WebKitProcess {
  CefRefPtr<CefApp> app;
  std::shared_ptr<TaskQueue> ui;
  std::unique_ptr<GlibTaskSource> source;
  WebKitWebContext* context = nullptr;
  std::unique_ptr<CookieSync> cookies;
  GMainLoop* loop = nullptr;
  std::string extension_directory;
  std::vector<std::string> renderer_argv;
  std::map<int, CefRefPtr<WebKitBrowser>> browsers;  // UI thread
};

std::mutex g_mu;
WebKitProcess* g_process = nullptr;  // between WebKitInitialize and WebKitShutdown

WebKitProcess* Process() {
  std::lock_guard lock(g_mu);
  return g_process;
}

// The renderer's command line as the web process extension receives it: what
// OnBeforeChildProcessLaunch adds to "--type=renderer".
std::vector<std::string> RendererArgv(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> browser_line) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->SetProgram(browser_line->GetProgram());
  line->AppendSwitchWithValue("type", "renderer");
  if (CefRefPtr<CefBrowserProcessHandler> handler = app ? app->GetBrowserProcessHandler() : nullptr) {
    handler->OnBeforeChildProcessLaunch(line);
  }
  std::vector<CefString> argv;
  line->GetArgv(argv);
  std::vector<std::string> out;
  for (const CefString& item : argv) out.push_back(item.ToString());
  return out;
}

void InitializeWebExtensions(WebKitWebContext* context, gpointer data) {
  auto* process = static_cast<WebKitProcess*>(data);
  if (process->extension_directory.empty()) return;
  webkit_web_context_set_web_extensions_directory(context, process->extension_directory.c_str());
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string& item : process->renderer_argv) g_variant_builder_add(&builder, "s", item.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_builder_end(&builder));
}

}  // namespace

void UseWebKitEngine(bool use) { g_use_webkit = use; }
bool WebKitEngineSelected() { return g_use_webkit; }

bool WebKitInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(args.argc, args.argv);
  if (command_line->HasSwitch("type") || Process()) return false;
  if (application) application->OnBeforeCommandLineProcessing(CefString(), command_line);
  EngineState::Get().SetGlobalCommandLine(command_line);
  std::string error;
  if (EnsureDisplay(error).empty()) {
    std::fprintf(stderr, "browser engine: no display: %s\n", error.c_str());
    return false;
  }
  // X11 only (the private display is an X server), and no accessibility bus: there is no D-Bus.
  gdk_set_allowed_backends("x11");
  ::setenv("NO_AT_BRIDGE", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "browser engine: GTK could not open the display %s\n", std::getenv("DISPLAY"));
    return false;
  }
  auto* process = new WebKitProcess;
  process->app = application;
  process->ui = std::make_shared<TaskQueue>(TID_UI, std::make_shared<SteadyClock>());
  process->source = std::make_unique<GlibTaskSource>(process->ui);
  process->loop = g_main_loop_new(nullptr, FALSE);
  const std::string module = settings.browser_subprocess_path.ToString();
  if (!module.empty()) process->extension_directory = std::filesystem::path(module).parent_path().string();
  process->renderer_argv = RendererArgv(application, command_line);
  // Cookies and caches live in memory for the process's life, as the engine of our own keeps them.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  process->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  process->cookies = std::make_unique<CookieSync>(webkit_web_context_get_cookie_manager(process->context), process->ui);
  // The web process sandbox unshares the network, which the pages' native functions need.
  g_signal_connect(process->context, "initialize-web-extensions", G_CALLBACK(InitializeWebExtensions), process);
  WatchDownloads(process->context, [](WebKitWebView* view) -> CefRefPtr<CefBrowser> {
    WebKitProcess* p = Process();
    if (!p) return nullptr;
    for (const auto& [id, browser] : p->browsers) {
      if (browser->view() == view) return browser.get();
    }
    return nullptr;
  });
  EngineState::Get().RegisterQueue(process->ui);
  {
    std::lock_guard lock(g_mu);
    g_process = process;
  }
  process->ui->PostFn([application] {
    if (!application) return;
    if (CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler()) {
      handler->OnContextInitialized();
    }
  });
  return true;
}

bool WebKitRunMessageLoop() {
  WebKitProcess* process = Process();
  if (!process) return false;
  ScopedThreadBinding bind(process->ui);
  g_main_loop_run(process->loop);
  return true;
}

bool WebKitQuitMessageLoop() {
  WebKitProcess* process = Process();
  if (!process) return false;
  g_main_loop_quit(process->loop);
  return true;
}

bool WebKitDoMessageLoopWork() {
  WebKitProcess* process = Process();
  if (!process) return false;
  ScopedThreadBinding bind(process->ui);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return true;
}

bool WebKitShutdown() {
  WebKitProcess* process;
  {
    std::lock_guard lock(g_mu);
    process = g_process;
    g_process = nullptr;
  }
  if (!process) return false;
  {
    ScopedThreadBinding bind(process->ui);
    // Closing lets the engine forget the browser, so the list is taken first.
    std::map<int, CefRefPtr<WebKitBrowser>> browsers;
    browsers.swap(process->browsers);
    for (auto& [id, browser] : browsers) browser->Close();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  process->cookies.reset();
  process->ui->Close();
  EngineState::Get().UnregisterQueue(TID_UI);
  g_signal_handlers_disconnect_by_data(process->context, process);
  g_object_unref(process->context);
  g_main_loop_unref(process->loop);
  process->source.reset();
  delete process;
  // The private display, when one was started, stays until the process ends: GTK keeps its
  // connection to it.
  return true;
}

bool WebKitCreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client, const CefString& url,
                         bool& created) {
  WebKitProcess* process = Process();
  if (!process) return false;
  created = false;
  if (!client) return true;
  const std::string target = url.ToString();
  created = process->ui->PostFn([window_info, client, target] {
    WebKitProcess* p = Process();
    if (!p) return;
    CefRefPtr<WebKitBrowser> browser = new WebKitBrowser(client, p->ui, p->context, window_info);
    p->browsers[browser->GetIdentifier()] = browser;
    browser->set_on_closed([id = browser->GetIdentifier()] {
      if (WebKitProcess* q = Process()) q->browsers.erase(id);
    });
    if (CefRefPtr<CefLifeSpanHandler> life = client->GetLifeSpanHandler()) life->OnAfterCreated(browser);
    browser->Load(target);
  });
  return true;
}

}  // namespace cef_internal

#ifdef QUENTH_WEBKIT_ONLY
// Extensions are the web process's: the browser process of this build has no page scripts.
bool CefRegisterExtension(const CefString&, const CefString&, CefRefPtr<CefV8Handler>) { return false; }
bool CefSetExtensionOriginFilter(CefExtensionOriginFilter) { return false; }

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// GTK, GLib and WebKit (not instrumented) make locks, event fds and threads in one thread and use
// them in their own workers, ordered by atomics of their own: in a program on this engine the
// thread checker looks only at what instrumented code does (the options of TSAN_OPTIONS come on top).
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif
#endif
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// GTK, fontconfig and the script engine keep caches for the life of the process, which the leak
// checker of an instrumented build (a program or a test running the engine) would report at exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\nleak:libgobject-2.0.so\nleak:libpango\nleak:libcairo\n";
}
#endif
#endif
