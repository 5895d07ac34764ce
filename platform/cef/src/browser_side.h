// The browser process's half of the engine: its browsers, their page loads and the channels to
// their renderers. Everything here runs on the UI thread; the public engine calls that may come
// from other threads post themselves there first.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/test/cef_in_process_host.h"
#include "src/browser_impl.h"
#include "src/http_fetch.h"
#include "src/ipc_codec.h"
#include "src/task_queue.h"

namespace cef_internal {

class BrowserSide;

// The browser's end of the channel to one renderer.
class RendererLink {
 public:
  virtual ~RendererLink() = default;
  // Any thread; frames arrive in the order sent. Dropped once the renderer is gone.
  virtual void Send(const IpcFrame& frame) = 0;
};

// Starts renderers. The link reports frames and the renderer's end through
// BrowserSide::OnRendererFrame and BrowserSide::OnRendererGone, posted to the UI thread.
class RendererLauncher {
 public:
  virtual ~RendererLauncher() = default;
  // nullptr when the renderer could not be started.
  virtual std::unique_ptr<RendererLink> Launch(int link_id, CefRefPtr<CefCommandLine> command_line) = 0;
};

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // Calls done later, on the UI thread.
  virtual void Fetch(const std::string& url, std::function<void(FetchResult)> done) = 0;
};

// The page's scripts travel with its document, in the order they run; all of them together
// stay inside one frame (which carries text as UTF-16, two bytes a unit).
inline constexpr std::size_t kMaxPageScriptBytes = 6u << 20;

class BrowserSide : public std::enable_shared_from_this<BrowserSide> {
 public:
  BrowserSide(CefRefPtr<CefApp> app, std::shared_ptr<TaskQueue> ui, std::unique_ptr<RendererLauncher> launcher,
              std::unique_ptr<Fetcher> fetcher, CefString subprocess_path);
  ~BrowserSide();

  const std::shared_ptr<TaskQueue>& ui() const { return ui_; }
  // The launcher usually needs the side itself, so it may come after construction.
  void set_launcher(std::unique_ptr<RendererLauncher> launcher) { launcher_ = std::move(launcher); }
  Fetcher* fetcher() const { return fetcher_.get(); }
  CefRefPtr<CefApp> app() const { return app_; }

  void CreateBrowser(CefRefPtr<CefClient> client, const std::string& url);
  void CloseBrowser(CefRefPtr<BrowserImpl> browser);
  void Navigate(CefRefPtr<BrowserImpl> browser, const std::string& url, bool is_redirect, int redirects);
  void SendToRenderer(BrowserImpl& browser, const IpcFrame& frame);

  // A test's observer; without one nothing of what happens is kept. Any thread.
  void set_observer(std::shared_ptr<cef_test::EngineObserver> observer);
  std::shared_ptr<cef_test::EngineObserver> observer() const;

  void OnRendererFrame(int link_id, IpcFrame frame);
  void OnRendererGone(int link_id, cef_termination_status_t status, int exit_code);

  // Drops every browser without callbacks and ends the renderers (engine shutdown).
  void Shutdown();

  std::vector<CefRefPtr<BrowserImpl>> browsers() const { return browsers_; }
  CefRefPtr<BrowserImpl> FindBrowser(int id) const;
  // The link of the browser's live renderer, 0 when none.
  int LinkIdOf(int browser_id) const;

 private:
  struct PageScript {
    std::string code;
    std::string url;
    int start_line = 1;
    std::string error;     // why it did not load
    bool pending = false;  // a file still to fetch
  };
  struct PageLoad {
    int browser_id = 0;
    uint64_t generation = 0;
    std::string url;
    int status = 0;
    std::string title;
    std::vector<PageScript> scripts;
    std::size_t script_bytes = 0;
  };

  void LaunchRenderer(BrowserImpl& browser);
  void LoadScripts(std::shared_ptr<PageLoad> page);
  void FinishDocument(const PageLoad& page);
  void OnConsoleFrame(BrowserImpl& browser, const IpcFrame& frame);
  void OnFetched(int browser_id, uint64_t generation, std::string url, int redirects, FetchResult result);
  void EndLoading(BrowserImpl& browser, uint64_t generation);
  void NotifyMessage(int browser_id, cef_process_id_t target, const IpcFrame& frame) const;

  CefRefPtr<CefApp> app_;
  std::shared_ptr<TaskQueue> ui_;
  std::unique_ptr<RendererLauncher> launcher_;
  std::unique_ptr<Fetcher> fetcher_;
  CefString subprocess_path_;
  std::vector<CefRefPtr<BrowserImpl>> browsers_;
  std::map<int, std::unique_ptr<RendererLink>> links_;
  std::map<int, int> link_browser_;  // link id to browser id
  int next_browser_id_ = 1;
  int next_link_id_ = 1;
  bool shut_down_ = false;

  mutable std::mutex observer_mu_;
  std::shared_ptr<cef_test::EngineObserver> observer_;
};

// Runs fn on the UI thread: at once when already there, else posted. False when there is no UI
// thread any more.
bool RunOnUiThread(const std::shared_ptr<TaskQueue>& ui, std::function<void()> fn);

}  // namespace cef_internal
