// The engine's process entry points: the browser process's start, loop and shutdown, and the
// sub-process executor that runs a renderer.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <mutex>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/wrapper/cef_browser_window.h"
#include "include/wrapper/cef_library_loader.h"
#include "include/wrapper/cef_view_snapshot.h"
#include "src/engine_state.h"
// Three builds of this file: both engines (the tests' and the benchmark's), the WebKit engine's
// browser process alone (the shipped program), and a web process extension, where the browser
// process's entry points have nothing to run.
#if defined(QUENTH_WEB_PROCESS)
#define CEF_ENGINE_OWN 0
#define CEF_ENGINE_WEBKIT 0
#elif defined(QUENTH_WEBKIT_ONLY)
#define CEF_ENGINE_OWN 0
#define CEF_ENGINE_WEBKIT 1
#else
#define CEF_ENGINE_OWN 1
#define CEF_ENGINE_WEBKIT 1
#endif
#if CEF_ENGINE_OWN
#include "src/browser_side.h"
#include "src/process_support.h"
#include "src/renderer_side.h"
#include "src/socket_channel.h"
#endif
#include "src/webkit/webkit_engine.h"

namespace cef_internal {

std::atomic<bool> g_library_load_fails{false};
std::atomic<bool> g_quit_requested{false};

namespace {
CefRefPtr<CefCommandLine> CommandLineFromArgs(const CefMainArgs& args) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(args.argc, args.argv);
  return command_line;
}

}  // namespace

#if CEF_ENGINE_OWN
namespace {

struct BrowserProcess {
  std::shared_ptr<TaskQueue> ui;
  std::shared_ptr<BrowserSide> side;
};

std::mutex g_mu;
BrowserProcess* g_browser = nullptr;  // set between CefInitialize and CefShutdown

std::shared_ptr<TaskQueue> UiQueue() {
  std::lock_guard lock(g_mu);
  return g_browser ? g_browser->ui : nullptr;
}

// The renderer's socket from its "renderer-fd" switch, when it is a socket.
int RendererSocket(CefRefPtr<CefCommandLine> command_line) {
  const std::string text = command_line->GetSwitchValue("renderer-fd").ToString();
  int fd = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || end != text.data() + text.size() || fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
  return fd;
}

// The renderer's way to the browser process; frames may hold it after the channel is gone.
struct ChannelSlot {
  std::mutex mu;
  SocketChannel* channel = nullptr;
  void Send(const IpcFrame& frame) {
    std::lock_guard lock(mu);
    if (channel) channel->Send(frame);
  }
  void Set(SocketChannel* c) {
    std::lock_guard lock(mu);
    channel = c;
  }
};

int RunRenderer(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> command_line) {
  auto queue = std::make_shared<TaskQueue>(TID_RENDERER, std::make_shared<SteadyClock>());
  EngineState::Get().RegisterQueue(queue);
  const int fd = RendererSocket(command_line);
  auto slot = std::make_shared<ChannelSlot>();
  std::weak_ptr<TaskQueue> weak_queue = queue;
  auto side = std::make_shared<RendererSide>(app, queue, [slot](const IpcFrame& frame) { slot->Send(frame); });
  EngineState::Get().set_default_renderer(side.get());
  side->set_on_last_browser_closed([weak_queue] {
    if (auto q = weak_queue.lock()) q->Quit();
  });
  side->Start(command_line);
  // The start-up runs before the channel is read, so a renderer whose browser has closed
  // already still initialises before it ends.
  queue->RunDue();
  std::unique_ptr<SocketChannel> channel;
  if (fd >= 0) {
    std::weak_ptr<RendererSide> weak_side = side;
    channel = std::make_unique<SocketChannel>(
        fd,
        [weak_queue, weak_side](IpcFrame frame) {
          if (auto q = weak_queue.lock()) {
            q->PostFn([weak_side, frame = std::move(frame)] {
              if (auto s = weak_side.lock()) s->OnFrame(frame);
            });
          }
        },
        [weak_queue](bool) {
          // The browser process is gone (or spoke nonsense): this renderer ends.
          if (auto q = weak_queue.lock()) q->Quit();
        });
    slot->Set(channel.get());
    channel->Start();
    queue->Run();
  } else {
    // Started without a browser process: the start-up runs, then there is nothing to show.
    queue->RunDue();
  }
  slot->Set(nullptr);
  if (channel) channel->Shutdown();
  queue->Close();
  side->Shutdown();
  channel.reset();  // joins the reading thread
  side.reset();
  EngineState::Get().UnregisterQueue(TID_RENDERER);
  return 0;
}

}  // namespace
#endif  // CEF_ENGINE_OWN

#if !CEF_ENGINE_WEBKIT
bool WebKitEngineSelected() { return false; }
bool WebKitInitialize(const CefMainArgs&, const CefSettings&, CefRefPtr<CefApp>) { return false; }
bool WebKitRunMessageLoop() { return true; }
bool WebKitQuitMessageLoop() { return true; }
bool WebKitDoMessageLoopWork() { return true; }
bool WebKitShutdown() { return true; }
bool WebKitCreateBrowser(const CefWindowInfo&, CefRefPtr<CefClient>, const CefString&, bool& created) {
  created = false;
  return true;
}
#endif

}  // namespace cef_internal

using namespace cef_internal;

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* /*windows_sandbox_info*/) {
  CefRefPtr<CefCommandLine> command_line = CommandLineFromArgs(args);
  if (!command_line->HasSwitch("type")) return -1;
  const std::string type = command_line->GetSwitchValue("type").ToString();
  if (type != "renderer") {
    // No other kind of sub-process has any work in this engine.
    if (application) application->OnBeforeCommandLineProcessing(type, command_line);
    EngineState::Get().SetGlobalCommandLine(command_line);
    return 0;
  }
  EngineState::Get().SetGlobalCommandLine(command_line);
#if CEF_ENGINE_OWN
  return RunRenderer(application, command_line);
#else
  return 0;
#endif
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* /*windows_sandbox_info*/) {
  if (WebKitEngineSelected()) return WebKitInitialize(args, settings, application);
#if CEF_ENGINE_OWN
  CefRefPtr<CefCommandLine> command_line = CommandLineFromArgs(args);
  if (command_line->HasSwitch("type")) return false;
  {
    std::lock_guard lock(g_mu);
    if (g_browser) return false;
  }
  if (application) application->OnBeforeCommandLineProcessing(CefString(), command_line);
  EngineState::Get().SetGlobalCommandLine(command_line);
  auto ui = std::make_shared<TaskQueue>(TID_UI, std::make_shared<SteadyClock>());
  EngineState::Get().RegisterQueue(ui);
  auto side = std::make_shared<BrowserSide>(application, ui, nullptr, std::make_unique<ThreadFetcher>(ui),
                                            CefString(RendererProgram(settings.browser_subprocess_path)));
  side->set_launcher(std::make_unique<SocketLauncher>(side, ui));
  EngineState::Get().set_browser_side(side);
  {
    std::lock_guard lock(g_mu);
    g_browser = new BrowserProcess{ui, side};
  }
  ui->PostFn([application] {
    if (!application) return;
    if (CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler()) {
      handler->OnContextInitialized();
    }
  });
  return true;
#else
  return false;
#endif
}

void CefRunMessageLoop() {
  if (WebKitRunMessageLoop()) return;
#if CEF_ENGINE_OWN
  if (auto ui = UiQueue()) ui->Run();
#endif
}

void CefQuitMessageLoop() {
  g_quit_requested = true;
  if (WebKitQuitMessageLoop()) return;
#if CEF_ENGINE_OWN
  if (auto ui = UiQueue()) ui->Quit();
#endif
}

void CefDoMessageLoopWork() {
  if (WebKitDoMessageLoopWork()) return;
#if CEF_ENGINE_OWN
  if (auto ui = UiQueue()) ui->RunDue();
#endif
}

void CefShutdown() {
  if (WebKitShutdown()) return;
#if CEF_ENGINE_OWN
  BrowserProcess* browser;
  {
    std::lock_guard lock(g_mu);
    browser = g_browser;
    g_browser = nullptr;
  }
  if (!browser) return;
  {
    ScopedThreadBinding bind(browser->ui);
    browser->side->Shutdown();
  }
  browser->ui->Close();
  EngineState::Get().set_browser_side(nullptr);
  EngineState::Get().UnregisterQueue(TID_UI);
  delete browser;
#endif
}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& /*settings*/,
                                   CefRefPtr<CefDictionaryValue> /*extra_info*/,
                                   CefRefPtr<CefRequestContext> /*request_context*/) {
  if (bool created = false; WebKitCreateBrowser(windowInfo, client, url, created)) return created;
#if CEF_ENGINE_OWN
  std::shared_ptr<BrowserSide> side = EngineState::Get().browser_side();
  if (!side || !client) return false;
  std::weak_ptr<BrowserSide> weak = side;
  const std::string target = url.ToString();
  return side->ui()->PostFn([weak, client, target] {
    if (auto s = weak.lock()) s->CreateBrowser(client, target);
  });
#else
  return false;
#endif
}

#if !defined(QUENTH_WEB_PROCESS)
// Pictures of views are asked for by web processes; our own engine's renderers draw none.
bool CefTakeViewSnapshot(int, CefViewSnapshot&, int) { return false; }
#else
// A web process shows no window of its own.
bool CefSetBrowserWindowTitle(CefRefPtr<CefBrowser>, const CefString&) { return false; }
bool CefSetBrowserWindowContentSize(CefRefPtr<CefBrowser>, int, int) { return false; }
#endif

bool CefScopedLibraryLoader::LoadInMain() {
  loaded_ = !g_library_load_fails;
  return loaded_;
}

bool CefScopedLibraryLoader::LoadInHelper() { return LoadInMain(); }
