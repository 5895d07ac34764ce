// The engine run in one process for tests: browser and renderer halves in the calling process,
// on task queues that the test pumps on its own thread, with a fake clock for delayed tasks and
// canned page answers. The programs never use it; cef_testing builds the test engine on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_v8.h"

namespace cef_test {

// Makes CefScopedLibraryLoader's loads fail (for testing a program's entry).
void SetLibraryLoadFails(bool fails);

// One ExecuteJavaScript call of the browser process.
struct ExecutedScript {
  int browser_id = 0;
  std::string frame_url;
  std::string code;
  std::string script_url;
  int start_line = 0;
};

// One process message as it crossed between the processes.
struct SentMessage {
  int browser_id = 0;
  cef_process_id_t target = PID_BROWSER;
  std::string name;
  CefRefPtr<CefListValue> arguments;  // a copy
};

// Hears what the engine does for a test; the engine itself keeps none of it. Called without any
// lock of the engine held: OnExecuteJavaScript on the thread that called ExecuteJavaScript,
// OnProcessMessage on the browser process's UI thread.
class EngineObserver {
 public:
  virtual ~EngineObserver() = default;
  virtual void OnExecuteJavaScript(const ExecutedScript&) {}
  virtual void OnProcessMessage(const SentMessage&) {}
};

// A canned answer for a URL, in place of fetching it.
struct CannedResponse {
  int status = 200;
  std::string mime_type = "text/html";
  std::string body;
  std::multimap<std::string, std::string> headers;  // "Location" makes 3xx a redirect
  cef_errorcode_t error = ERR_NONE;                  // not ERR_NONE: the load fails with it
  // The page's certificate is not trusted: the client's OnCertificateError decides; refused, the
  // load fails with ERR_CERT_AUTHORITY_INVALID.
  bool certificate_error = false;
};

// The result of calling a native function the way a page script would.
struct NativeCallResult {
  bool found = false;     // some registered extension declares the function
  bool returned = false;  // Execute's result
  CefRefPtr<CefV8Value> retval;
  std::string exception;
};

struct InProcessOptions {
  CefRefPtr<CefApp> browser_app;
  // Called for each renderer "process" started (one per browser, again after a termination);
  // may be empty, then renderers run with no application object.
  std::function<CefRefPtr<CefApp>()> renderer_app_factory;
  // The browser process's command line (argv); the program name is added when missing.
  std::vector<std::string> argv;
};

class InProcessHost {
 public:
  // Starts the browser side (OnBeforeCommandLineProcessing, then OnContextInitialized as the
  // first UI task; call RunUntilIdle to run it). Only one may exist at a time.
  explicit InProcessHost(InProcessOptions options);
  virtual ~InProcessHost();
  InProcessHost(const InProcessHost&) = delete;
  InProcessHost& operator=(const InProcessHost&) = delete;

  // Installs the observer (nullptr removes it); set it before the first task runs.
  void SetObserver(std::shared_ptr<EngineObserver> observer);

  // Runs due tasks of the UI and renderer queues until none is left, no page fetch is in flight
  // and every CefURLRequest made on an engine thread has had its completion (requests of other
  // threads are not waited for); gives up after `timeout_ms` of real time. Returns the number of
  // tasks run.
  std::size_t RunUntilIdle(int64_t timeout_ms = 10000);
  // Moves the fake clock on, then RunUntilIdle.
  std::size_t AdvanceClock(int64_t ms);
  int64_t NowMs() const;

  // Runs fn as a task of that thread (TID_UI or TID_RENDERER) and pumps until it has run.
  void RunOnUI(std::function<void()> fn);
  void RunOnRenderer(std::function<void()> fn);

  bool QuitRequested() const;

  // Page answers; URLs without one are fetched for real (http on loopback, file:).
  void SetResponse(const std::string& url, CannedResponse response);

  // Open browsers of the browser side, in creation order.
  std::vector<CefRefPtr<CefBrowser>> Browsers() const;
  // The renderer side's view of a browser, nullptr while it has no renderer.
  CefRefPtr<CefBrowser> RendererBrowser(int browser_id) const;
  CefRefPtr<CefApp> RendererApp(int browser_id) const;

  // Calls native function `name` in the browser's current page context, as a page script would.
  NativeCallResult CallNativeFunction(int browser_id, const std::string& name, const CefV8ValueList& arguments);
  // Extension names registered by the browser's renderer, in order, and their script text.
  std::vector<std::string> RegisteredExtensions(int browser_id) const;
  std::string ExtensionCode(int browser_id, const std::string& extension_name) const;

  // The page asks to open a URL (a link with a target, window.open): the client's
  // OnOpenURLFromTab decides; when it leaves a current-tab open to the engine, the browser
  // navigates there. Returns OnOpenURLFromTab's answer.
  bool OpenUrlFromPage(int browser_id, const std::string& url, cef_window_open_disposition_t disposition,
                       bool user_gesture = true);

  // Ends the browser's renderer as if the process had died with that status; the browser's
  // client hears OnRenderProcessTerminated. A later load starts a new renderer.
  void TerminateRenderer(int browser_id, cef_termination_status_t status);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A script context for tests that need one without an engine: its task runner is the calling
// thread's (nullptr when the thread has no queue).
CefRefPtr<CefV8Context> CreateStandaloneContext();
// Marks a context as gone, as a navigation does.
void InvalidateContext(CefRefPtr<CefV8Context> context);

}  // namespace cef_test
