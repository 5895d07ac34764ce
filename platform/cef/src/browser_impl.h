// A browser of the browser process, its host and its main frame.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "src/task_queue.h"

namespace cef_internal {

class BrowserSide;
class BrowserFrameImpl;

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(int id, CefRefPtr<CefClient> client, std::weak_ptr<BrowserSide> side, std::shared_ptr<TaskQueue> ui);

  // CefBrowser
  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return false; }
  bool IsLoading() override { return loading_; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  // nullptr once the browser has closed: a closed browser lets go of its client.
  CefRefPtr<CefClient> GetClient() override;
  CefRefPtr<CefRequestContext> GetRequestContext() override;
  // An opaque value of this browser, never null and never given to another browser of the
  // process; nothing here has native windows, so nobody may dereference it.
  CefWindowHandle GetWindowHandle() override { return window_handle_; }
  void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings, const CefPoint& inspect_element_at) override;
  void CloseDevTools() override;
  bool HasDevTools() override;

  // UI thread only, for the browser side.
  CefRefPtr<BrowserFrameImpl> frame();
  // After the close: lets go of the frame and the client, which may hold this browser.
  void DropFrame();
  void set_valid(bool v) { valid_ = v; }
  void set_loading(bool v) { loading_ = v; }
  uint64_t NextGeneration() { return ++generation_; }
  uint64_t generation() const { return generation_; }
  bool closing() const { return closing_; }
  void set_closing() { closing_ = true; }
  int link_id() const { return link_id_; }
  void set_link_id(int id) { link_id_ = id; }
  const std::string& source() const { return source_; }
  void set_source(std::string s) { source_ = std::move(s); }
  std::weak_ptr<BrowserSide> side() const { return side_; }
  const std::shared_ptr<TaskQueue> ui() const { return ui_.lock(); }

 private:
  const int id_;
  const CefWindowHandle window_handle_;
  CefRefPtr<CefClient> client_;
  const std::weak_ptr<BrowserSide> side_;
  const std::weak_ptr<TaskQueue> ui_;
  std::mutex mu_;
  CefRefPtr<BrowserFrameImpl> frame_;
  CefRefPtr<CefClient> devtools_client_;
  bool has_devtools_ = false;
  std::atomic<bool> valid_{true};
  std::atomic<bool> loading_{false};
  uint64_t generation_ = 0;
  bool closing_ = false;
  int link_id_ = 0;
  std::string source_;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

class BrowserFrameImpl : public CefFrame {
 public:
  explicit BrowserFrameImpl(CefRefPtr<BrowserImpl> browser) : browser_(std::move(browser)) {}

  bool IsValid() override { return browser_->IsValid(); }
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  CefString GetIdentifier() override;
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void SendProcessMessage(cef_process_id_t target_process, CefRefPtr<CefProcessMessage> message) override;
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest> request,
                                            CefRefPtr<CefURLRequestClient> client) override;

  void set_url(std::string url);

 private:
  const CefRefPtr<BrowserImpl> browser_;
  std::mutex mu_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(BrowserFrameImpl);
};

}  // namespace cef_internal
