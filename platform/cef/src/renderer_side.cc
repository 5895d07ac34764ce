#include "src/renderer_side.h"

#include <atomic>
#include <cctype>

#include <charconv>

#include "include/cef_browser.h"
#include "include/cef_urlrequest.h"
#include "include/internal/cef_string.h"
#include "src/engine_state.h"
#include "src/extension_script.h"
#include "src/url.h"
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
      : browser_(std::move(browser)), side_(std::move(side)), url_("about:blank") {}
  ~RendererFrameImpl() override {
    if (context_) context_->Invalidate();
  }

  bool IsValid() override { return browser_->IsValid(); }
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  CefString GetIdentifier() override { return std::to_string(browser_->GetIdentifier()) + "-main"; }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
  void LoadURL(const CefString&) override {}
  // Runs the code in the current document, as a task of the renderer's thread.
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override {
    auto side = side_.lock();
    if (!side || !browser_->IsValid()) return;
    CefRefPtr<V8ContextImpl> context = context_;
    side->queue()->PostFn([context, code = code.ToString16(), url = script_url.ToString(), start_line] {
      if (context->IsValid()) context->Evaluate(code, url, start_line);
    });
  }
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
  void Commit(std::string url, std::u16string title) {
    url_ = std::move(url);
    NewContext(std::move(title));
  }
  void Close() {
    if (context_) context_->Invalidate();
  }
  CefRefPtr<V8ContextImpl> context() const { return context_; }

 private:
  void NewContext(std::u16string title) {
    if (context_) context_->Invalidate();
    context_ = nullptr;
    auto side = side_.lock();
    if (!side) {
      context_ = new V8ContextImpl(nullptr);
      context_->Invalidate();
      return;
    }
    // The context refers to the frame without a count: the frame owns the context.
    context_ = side->NewContext(browser_.get(), this, url_, std::move(title));
  }

  const CefRefPtr<RendererBrowserImpl> browser_;
  const std::weak_ptr<RendererSide> side_;
  std::string url_;
  CefRefPtr<V8ContextImpl> context_;
  IMPLEMENT_REFCOUNTING(RendererFrameImpl);
};

RendererBrowserImpl::RendererBrowserImpl(int id, std::weak_ptr<RendererSide> side) : id_(id) {
  frame_ = new RendererFrameImpl(this, std::move(side));
  // The first document, once the frame is the browser's: extension code may already ask for it.
  frame_->Commit("about:blank", std::u16string());
}

CefRefPtr<CefFrame> RendererBrowserImpl::GetMainFrame() { return frame_.get(); }

void RendererBrowserImpl::Close() {
  valid_ = false;
  if (frame_) frame_->Close();
  // The frame holds this browser; letting go of it here ends the cycle.
  frame_ = nullptr;
}

RendererSide::RendererSide(CefRefPtr<CefApp> app, std::shared_ptr<TaskQueue> queue, SendFn send)
    : app_(std::move(app)), queue_(std::move(queue)), send_(std::move(send)) {}

RendererSide::~RendererSide() {
  Shutdown();
  EngineState::Get().forget_renderer(this);
}

namespace {

// A switch's value as a number in [1, max], else `fallback`.
int64_t SwitchNumber(const CefRefPtr<CefCommandLine>& command_line, const char* name, int64_t max, int64_t fallback) {
  if (!command_line || !command_line->HasSwitch(name)) return fallback;
  const std::string text = command_line->GetSwitchValue(name).ToString();
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > max) return fallback;
  return value;
}

constexpr int64_t kBytesPerMb = 1 << 20;

}  // namespace

void RendererSide::Start(CefRefPtr<CefCommandLine> command_line) {
  limits_.heap_bytes = static_cast<std::size_t>(
      SwitchNumber(command_line, kScriptHeapLimitSwitch, kMaxScriptHeapLimitMb,
                   static_cast<int64_t>(kDefaultScriptHeapBytes / kBytesPerMb)) *
      kBytesPerMb);
  limits_.run_time_ms = SwitchNumber(command_line, kScriptTimeLimitSwitch, kMaxScriptTimeLimitMs,
                                     kDefaultScriptRunTimeMs);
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
      LoadDocument(frame);
      break;
    case FrameKind::kExecuteScript:
      ExecuteScript(frame);
      break;
    case FrameKind::kConsoleMessage:
      break;  // the renderer's own kind: not taken from the browser process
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

CefRefPtr<V8ContextImpl> RendererSide::NewContext(CefBrowser* browser, CefFrame* frame, std::string url,
                                                  std::u16string title) {
  const int browser_id = browser->GetIdentifier();
  std::weak_ptr<RendererSide> weak = weak_from_this();
  ConsoleSink console = [weak, browser_id](const ConsoleLine& line) {
    auto self = weak.lock();
    if (!self) return;
    IpcFrame frame;
    frame.kind = FrameKind::kConsoleMessage;
    frame.browser_id = browser_id;
    frame.text = Utf8ToUtf16(line.message);
    frame.arguments = CefListValue::Create();
    frame.arguments->SetInt(0, line.level);
    frame.arguments->SetString(1, line.source);
    frame.arguments->SetInt(2, line.line);
    self->SendToBrowser(frame);
  };
  const bool bound = !origin_filter_ || origin_filter_(WebOrigin(url));
  CefRefPtr<V8ContextImpl> context =
      new V8ContextImpl(queue_, limits_, std::move(console), DocumentInfo{std::move(url), std::move(title)});
  context->AttachTo(browser, frame);
  ScopedCurrentRenderer current(this);
  if (!bound) return context;
  for (const Extension& e : extensions_) InstallExtension(*context, e.name, e.code, e.native_functions, e.handler);
  return context;
}

void RendererSide::LoadDocument(const IpcFrame& frame) {
  CefRefPtr<RendererFrameImpl> document = GetOrCreate(frame.browser_id)->frame();
  if (!document) return;
  CefRefPtr<CefListValue> args = frame.arguments;
  const bool well_formed = args && args->GetType(0) == VTYPE_STRING && args->GetType(1) == VTYPE_LIST;
  document->Commit(CefString(frame.text).ToString(), well_formed ? args->GetString(0).ToString16() : u"");
  if (!well_formed) return;
  CefRefPtr<V8ContextImpl> context = document->context();
  CefRefPtr<CefListValue> scripts = args->GetList(1);
  for (std::size_t i = 0; i < scripts->GetSize(); ++i) {
    // A script may end the document (its browser closing): the rest do not run.
    if (!context->IsValid()) break;
    CefRefPtr<CefListValue> script = scripts->GetList(i);
    if (!script || script->GetType(0) != VTYPE_STRING || script->GetType(1) != VTYPE_STRING ||
        script->GetType(2) != VTYPE_INT || script->GetType(3) != VTYPE_STRING) {
      continue;
    }
    const std::string url = script->GetString(1).ToString();
    const std::string error = script->GetString(3).ToString();
    if (!error.empty()) {
      if (ScriptHeap* heap = context->heap()) heap->Console(ConsoleLine{LOGSEVERITY_ERROR, error, url, 0});
      continue;
    }
    context->Evaluate(script->GetString(0).ToString16(), url, script->GetInt(2));
  }
}

void RendererSide::ExecuteScript(const IpcFrame& frame) {
  CefRefPtr<RendererBrowserImpl> browser = FindImpl(frame.browser_id);
  CefRefPtr<CefListValue> args = frame.arguments;
  if (!browser || !browser->frame() || !args || args->GetType(0) != VTYPE_STRING || args->GetType(1) != VTYPE_INT) {
    return;
  }
  CefRefPtr<V8ContextImpl> context = browser->frame()->context();
  if (context && context->IsValid()) context->Evaluate(frame.text, args->GetString(0).ToString(), args->GetInt(1));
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

bool CefSetExtensionOriginFilter(CefExtensionOriginFilter filter) {
  cef_internal::RendererSide* side = cef_internal::EngineState::Get().current_renderer();
  if (!side || !CefCurrentlyOn(TID_RENDERER)) return false;
  side->SetOriginFilter(std::move(filter));
  return true;
}
