#include "src/browser_impl.h"

#include <cstdint>

#include "include/cef_request_context.h"
#include "include/cef_urlrequest.h"
#include "src/browser_side.h"
#include "src/url_request.h"

namespace cef_internal {

namespace {
// Browser ids start again with every engine; window handles stay unique for the process's life.
CefWindowHandle NextWindowHandle() {
  static std::atomic<std::uintptr_t> last{0};
  return reinterpret_cast<CefWindowHandle>(last.fetch_add(1) + 1);
}
}  // namespace

BrowserImpl::BrowserImpl(int id, CefRefPtr<CefClient> client, std::weak_ptr<BrowserSide> side,
                         std::shared_ptr<TaskQueue> ui)
    : id_(id), window_handle_(NextWindowHandle()), client_(std::move(client)), side_(std::move(side)), ui_(ui) {
  frame_ = new BrowserFrameImpl(this);
}

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) { return that && dynamic_cast<BrowserImpl*>(that.get()) == this; }

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
  std::lock_guard lock(mu_);
  return frame_.get();
}

CefRefPtr<BrowserFrameImpl> BrowserImpl::frame() {
  std::lock_guard lock(mu_);
  return frame_;
}

void BrowserImpl::DropFrame() {
  CefRefPtr<BrowserFrameImpl> gone_frame;
  CefRefPtr<CefClient> gone_client;
  CefRefPtr<CefClient> gone_devtools;
  std::lock_guard lock(mu_);
  gone_frame.swap(frame_);
  gone_client.swap(client_);
  gone_devtools.swap(devtools_client_);
}

CefRefPtr<CefClient> BrowserImpl::GetClient() {
  std::lock_guard lock(mu_);
  return client_;
}

void BrowserImpl::CloseBrowser(bool /*force_close*/) {
  // There is no page script that could refuse, so forced and unforced closes are the same.
  CefRefPtr<BrowserImpl> self(this);
  RunOnUiThread(ui(), [self] {
    if (auto side = self->side_.lock()) side->CloseBrowser(self);
  });
}

CefRefPtr<CefRequestContext> BrowserImpl::GetRequestContext() { return CefRequestContext::GetGlobalContext(); }

void BrowserImpl::ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient> client, const CefBrowserSettings&,
                               const CefPoint&) {
  std::lock_guard lock(mu_);
  has_devtools_ = true;
  devtools_client_ = client;
}

void BrowserImpl::CloseDevTools() {
  std::lock_guard lock(mu_);
  has_devtools_ = false;
  devtools_client_ = nullptr;
}

bool BrowserImpl::HasDevTools() {
  std::lock_guard lock(mu_);
  return has_devtools_;
}

CefString BrowserFrameImpl::GetIdentifier() { return std::to_string(browser_->GetIdentifier()) + "-main"; }

CefString BrowserFrameImpl::GetURL() {
  std::lock_guard lock(mu_);
  return url_;
}

void BrowserFrameImpl::set_url(std::string url) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
}

void BrowserFrameImpl::LoadURL(const CefString& url) {
  CefRefPtr<BrowserImpl> browser = browser_;
  std::string target = url.ToString();
  RunOnUiThread(browser->ui(), [browser, target] {
    if (auto side = browser->side().lock(); side && browser->IsValid()) side->Navigate(browser, target, false, 0);
  });
}

void BrowserFrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
  auto side = browser_->side().lock();
  if (!side || !browser_->IsValid()) return;
  if (std::shared_ptr<cef_test::EngineObserver> watcher = side->observer()) {
    watcher->OnExecuteJavaScript(cef_test::ExecutedScript{browser_->GetIdentifier(), GetURL().ToString(),
                                                          code.ToString(), script_url.ToString(), start_line});
  }
  // Runs in the renderer's current document, after what was sent to it before.
  IpcFrame frame;
  frame.kind = FrameKind::kExecuteScript;
  frame.browser_id = browser_->GetIdentifier();
  frame.text = code.ToString16();
  frame.arguments = CefListValue::Create();
  frame.arguments->SetString(0, script_url);
  frame.arguments->SetInt(1, start_line);
  CefRefPtr<BrowserImpl> browser = browser_;
  RunOnUiThread(browser->ui(), [browser, frame = std::move(frame)] {
    if (auto side = browser->side().lock(); side && browser->IsValid()) side->SendToRenderer(*browser, frame);
  });
}

void BrowserFrameImpl::GetSource(CefRefPtr<CefStringVisitor> visitor) {
  if (!visitor) return;
  CefRefPtr<BrowserImpl> browser = browser_;
  // Delivered later, as the engine does, never from inside the caller.
  if (auto ui = browser->ui()) {
    ui->PostFn([browser, visitor] { visitor->Visit(browser->source()); });
  }
}

void BrowserFrameImpl::SendProcessMessage(cef_process_id_t target_process, CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_RENDERER || !message) return;
  // Copied now, so later changes by the caller do not travel.
  IpcFrame frame = FrameFromMessage(browser_->GetIdentifier(), message);
  CefRefPtr<BrowserImpl> browser = browser_;
  RunOnUiThread(browser->ui(), [browser, frame = std::move(frame)] {
    if (auto side = browser->side().lock()) side->SendToRenderer(*browser, frame);
  });
}

// The browser's cookie store is the process's global one.
CefRefPtr<CefURLRequest> BrowserFrameImpl::CreateURLRequest(CefRefPtr<CefRequest> request,
                                                            CefRefPtr<CefURLRequestClient> client) {
  return StartURLRequest(std::move(request), std::move(client), true);
}

}  // namespace cef_internal
