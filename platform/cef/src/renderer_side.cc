#include "src/renderer_side.h"

#include <atomic>
#include <cctype>

#include "include/cef_browser.h"
#include "include/cef_urlrequest.h"
#include "src/engine_state.h"
#include "src/v8_context.h"

namespace cef_internal {

class RendererFrameImpl;

class RendererBrowserImpl : public CefBrowser {
 public:
  RendererBrowserImpl(int id, std::weak_ptr<RendererSide> side);

  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == static_cast<CefBrowser*>(this); }
  bool IsPopup() override { return false; }
  bool IsLoading() override { return false; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }

  CefRefPtr<RendererFrameImpl> frame() const { return frame_; }
  void Close();

 private:
  const int id_;
  std::atomic<bool> valid_{true};
  CefRefPtr<RendererFrameImpl> frame_;
  IMPLEMENT_REFCOUNTING(RendererBrowserImpl);
};

class RendererFrameImpl : public CefFrame {
 public:
  RendererFrameImpl(CefRefPtr<RendererBrowserImpl> browser, std::weak_ptr<RendererSide> side)
      : browser_(std::move(browser)), side_(std::move(side)), url_("about:blank") {
    NewContext();
  }
  ~RendererFrameImpl() override { context_->Invalidate(); }

  bool IsValid() override { return browser_->IsValid(); }
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  CefString GetIdentifier() override { return std::to_string(browser_->GetIdentifier()) + "-main"; }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
  void LoadURL(const CefString&) override {}
  void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
  void GetSource(CefRefPtr<CefStringVisitor>) override {}
  CefRefPtr<CefV8Context> GetV8Context() override { return context_.get(); }
  // Requests of the application are made in the browser process only.
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest>, CefRefPtr<CefURLRequestClient>) override {
    return nullptr;
  }
  void SendProcessMessage(cef_process_id_t target_process, CefRefPtr<CefProcessMessage> message) override {
    if (target_process != PID_BROWSER || !message || !browser_->IsValid()) return;
    if (auto side = side_.lock()) side->SendToBrowser(FrameFromMessage(browser_->GetIdentifier(), message));
  }

  // A new document: the old context goes, a new one comes.
  void Commit(std::string url) {
    url_ = std::move(url);
    NewContext();
  }
  void Close() {
    if (context_) context_->Invalidate();
  }

 private:
  void NewContext() {
    if (context_) context_->Invalidate();
    auto side = side_.lock();
    // The context refers to the frame without a count: the frame owns the context.
    context_ = new V8ContextImpl(side ? side->queue() : nullptr);
    context_->AttachTo(browser_.get(), this);
  }

  const CefRefPtr<RendererBrowserImpl> browser_;
  const std::weak_ptr<RendererSide> side_;
  std::string url_;
  CefRefPtr<V8ContextImpl> context_;
  IMPLEMENT_REFCOUNTING(RendererFrameImpl);
};

RendererBrowserImpl::RendererBrowserImpl(int id, std::weak_ptr<RendererSide> side) : id_(id) {
  frame_ = new RendererFrameImpl(this, std::move(side));
}

CefRefPtr<CefFrame> RendererBrowserImpl::GetMainFrame() { return frame_.get(); }

void RendererBrowserImpl::Close() {
  valid_ = false;
  if (frame_) frame_->Close();
  // The frame holds this browser; letting go of it here ends the cycle.
  frame_ = nullptr;
}

std::vector<std::string> DeclaredNativeFunctions(const std::string& code) {
  std::vector<std::string> names;
  static constexpr std::string_view kNative = "native";
  static constexpr std::string_view kFunction = "function";
  auto is_ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  std::size_t pos = 0;
  while ((pos = code.find(kNative, pos)) != std::string::npos) {
    const bool starts_word = pos == 0 || !is_ident(code[pos - 1]);
    std::size_t p = pos + kNative.size();
    pos = p;
    if (!starts_word || p >= code.size() || !std::isspace(static_cast<unsigned char>(code[p]))) continue;
    while (p < code.size() && std::isspace(static_cast<unsigned char>(code[p]))) ++p;
    if (code.compare(p, kFunction.size(), kFunction) != 0) continue;
    p += kFunction.size();
    if (p >= code.size() || !std::isspace(static_cast<unsigned char>(code[p]))) continue;
    while (p < code.size() && std::isspace(static_cast<unsigned char>(code[p]))) ++p;
    const std::size_t start = p;
    while (p < code.size() && is_ident(code[p])) ++p;
    if (p == start) continue;
    std::size_t q = p;
    while (q < code.size() && std::isspace(static_cast<unsigned char>(code[q]))) ++q;
    if (q < code.size() && code[q] == '(') names.push_back(code.substr(start, p - start));
  }
  return names;
}

RendererSide::RendererSide(CefRefPtr<CefApp> app, std::shared_ptr<TaskQueue> queue, SendFn send)
    : app_(std::move(app)), queue_(std::move(queue)), send_(std::move(send)) {}

RendererSide::~RendererSide() {
  Shutdown();
  EngineState::Get().forget_renderer(this);
}

void RendererSide::Start(CefRefPtr<CefCommandLine> command_line) {
  if (app_) app_->OnBeforeCommandLineProcessing("renderer", command_line);
  queue_->PostFn([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->app_) return;
    if (CefRefPtr<CefRenderProcessHandler> handler = self->app_->GetRenderProcessHandler()) {
      ScopedCurrentRenderer current(self.get());
      handler->OnWebKitInitialized();
    }
  });
}

void RendererSide::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  for (auto& [id, browser] : browsers_) browser->Close();
  browsers_.clear();
  extensions_.clear();
  app_ = nullptr;
}

CefRefPtr<RendererBrowserImpl> RendererSide::FindImpl(int id) const {
  auto it = browsers_.find(id);
  return it == browsers_.end() ? nullptr : it->second;
}

CefRefPtr<CefBrowser> RendererSide::FindBrowser(int id) const { return FindImpl(id).get(); }

CefRefPtr<RendererBrowserImpl> RendererSide::GetOrCreate(int id) {
  if (auto b = FindImpl(id)) return b;
  CefRefPtr<RendererBrowserImpl> b = new RendererBrowserImpl(id, weak_from_this());
  browsers_[id] = b;
  return b;
}

void RendererSide::OnFrame(const IpcFrame& frame) {
  if (shut_down_) return;
  ScopedCurrentRenderer current(this);
  switch (frame.kind) {
    case FrameKind::kBrowserCreated:
      GetOrCreate(frame.browser_id);
      break;
    case FrameKind::kDocumentLoaded:
      GetOrCreate(frame.browser_id)->frame()->Commit(CefString(frame.text).ToString());
      break;
    case FrameKind::kBrowserClosed: {
      auto it = browsers_.find(frame.browser_id);
      if (it == browsers_.end()) break;
      it->second->Close();
      browsers_.erase(it);
      if (browsers_.empty() && on_last_closed_) on_last_closed_();
      break;
    }
    case FrameKind::kProcessMessage: {
      CefRefPtr<RendererBrowserImpl> browser = GetOrCreate(frame.browser_id);
      CefRefPtr<CefProcessMessage> message = MessageFromFrame(frame);
      if (!message || !app_) break;
      if (CefRefPtr<CefRenderProcessHandler> handler = app_->GetRenderProcessHandler()) {
        handler->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_BROWSER, message);
      }
      break;
    }
  }
}

void RendererSide::SendToBrowser(const IpcFrame& frame) const {
  if (send_) send_(frame);
}

bool RendererSide::RegisterExtension(const std::string& name, const std::string& code,
                                     CefRefPtr<CefV8Handler> handler) {
  if (shut_down_ || name.empty() || code.empty() || !handler) return false;
  for (const Extension& e : extensions_) {
    if (e.name == name) return false;
  }
  extensions_.push_back(Extension{name, code, handler, DeclaredNativeFunctions(code)});
  return true;
}

NativeCall RendererSide::CallNative(int browser_id, const std::string& name, const CefV8ValueList& arguments) {
  NativeCall result;
  CefRefPtr<CefV8Handler> handler;
  for (const Extension& e : extensions_) {
    for (const std::string& f : e.native_functions) {
      if (f == name) {
        handler = e.handler;
        break;
      }
    }
    if (handler) break;
  }
  CefRefPtr<RendererBrowserImpl> browser = FindImpl(browser_id);
  if (!handler || !browser) return result;
  result.found = true;
  CefRefPtr<CefV8Context> context = browser->GetMainFrame()->GetV8Context();
  if (!context || !context->Enter()) return result;
  ScopedCurrentRenderer current(this);
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  result.returned = handler->Execute(name, context->GetGlobal(), arguments, retval, exception);
  context->Exit();
  result.retval = retval;
  result.exception = exception.ToString();
  return result;
}

}  // namespace cef_internal

bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  cef_internal::RendererSide* side = cef_internal::EngineState::Get().current_renderer();
  if (!side || !CefCurrentlyOn(TID_RENDERER)) return false;
  return side->RegisterExtension(extension_name.ToString(), javascript_code.ToString(), handler);
}
