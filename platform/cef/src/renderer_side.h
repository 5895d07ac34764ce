// A renderer's half of the engine: the browsers it shows, their frames and script contexts, and
// the registered extensions. Runs on the renderer's main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_v8.h"
#include "include/wrapper/cef_extension_origins.h"
#include "src/ipc_codec.h"
#include "src/script_heap.h"
#include "src/task_queue.h"

namespace cef_internal {

class RendererBrowserImpl;
class V8ContextImpl;

// Renderer switches that set the limits of page scripts.
inline constexpr char kScriptHeapLimitSwitch[] = "script-heap-limit-mb";
inline constexpr char kScriptTimeLimitSwitch[] = "script-time-limit-ms";
inline constexpr int kMaxScriptHeapLimitMb = 4096;
inline constexpr int kMaxScriptTimeLimitMs = 10 * 60 * 1000;

struct Extension {
  std::string name;
  std::string code;
  CefRefPtr<CefV8Handler> handler;
  std::vector<std::string> native_functions;  // as declared in the code
};

struct NativeCall {
  bool found = false;
  bool returned = false;
  CefRefPtr<CefV8Value> retval;
  std::string exception;
};

class RendererSide : public std::enable_shared_from_this<RendererSide> {
 public:
  using SendFn = std::function<void(const IpcFrame&)>;

  // send carries frames to the browser process; it may be called from any thread.
  RendererSide(CefRefPtr<CefApp> app, std::shared_ptr<TaskQueue> queue, SendFn send);
  ~RendererSide();

  // Reads the script limits, runs OnBeforeCommandLineProcessing and posts OnWebKitInitialized
  // as the first task.
  void Start(CefRefPtr<CefCommandLine> command_line);
  // Invalidates every context and lets go of the browsers and the application object.
  void Shutdown();

  void OnFrame(const IpcFrame& frame);
  void SendToBrowser(const IpcFrame& frame) const;
  // Called after the last browser closed.
  void set_on_last_browser_closed(std::function<void()> fn) { on_last_closed_ = std::move(fn); }

  bool RegisterExtension(const std::string& name, const std::string& code, CefRefPtr<CefV8Handler> handler);
  const std::vector<Extension>& extensions() const { return extensions_; }
  // Which new documents get the extensions, by their origin; every one without a filter.
  void SetOriginFilter(CefExtensionOriginFilter filter) { origin_filter_ = std::move(filter); }
  NativeCall CallNative(int browser_id, const std::string& name, const CefV8ValueList& arguments);

  CefRefPtr<CefApp> app() const { return app_; }
  const std::shared_ptr<TaskQueue>& queue() const { return queue_; }
  CefRefPtr<CefBrowser> FindBrowser(int id) const;
  const ScriptLimits& limits() const { return limits_; }

  // A new document's context of the frame: its console reaches the browser process, and the
  // registered extensions run in it.
  CefRefPtr<V8ContextImpl> NewContext(CefBrowser* browser, CefFrame* frame, std::string url, std::u16string title);

 private:
  CefRefPtr<RendererBrowserImpl> FindImpl(int id) const;
  CefRefPtr<RendererBrowserImpl> GetOrCreate(int id);
  void LoadDocument(const IpcFrame& frame);
  void ExecuteScript(const IpcFrame& frame);

  CefRefPtr<CefApp> app_;
  std::shared_ptr<TaskQueue> queue_;
  SendFn send_;
  std::map<int, CefRefPtr<RendererBrowserImpl>> browsers_;
  std::vector<Extension> extensions_;
  CefExtensionOriginFilter origin_filter_;
  std::function<void()> on_last_closed_;
  ScriptLimits limits_;
  bool shut_down_ = false;
};

}  // namespace cef_internal
