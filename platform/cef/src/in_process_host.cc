#include "include/test/cef_in_process_host.h"

#include <chrono>
#include <mutex>

#include "src/browser_impl.h"
#include "src/browser_side.h"
#include "src/engine_state.h"
#include "src/process_support.h"
#include "src/renderer_side.h"
#include "src/url_request.h"
#include "src/v8_context.h"

namespace cef_internal {
extern std::atomic<bool> g_library_load_fails;
extern std::atomic<bool> g_quit_requested;
}

namespace cef_test {

using namespace cef_internal;

namespace {

// Canned answers first, real fetches (on threads) for the rest.
class TestFetcher : public Fetcher {
 public:
  explicit TestFetcher(std::shared_ptr<TaskQueue> ui) : ui_(ui), real_(ui) {}

  void Fetch(const std::string& url, std::function<void(FetchResult)> done) override {
    std::optional<CannedResponse> canned;
    {
      std::lock_guard lock(mu_);
      if (auto it = canned_.find(url); it != canned_.end()) canned = it->second;
    }
    if (!canned) {
      real_.Fetch(url, std::move(done));
      return;
    }
    FetchResult r;
    r.error = canned->error;
    if (r.error == ERR_NONE) {
      r.status = canned->status;
      r.mime_type = canned->mime_type;
      r.body = canned->body;
      r.headers = canned->headers;
      r.certificate_error = canned->certificate_error;
    }
    ui_->PostFn([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
  }

  void Set(const std::string& url, CannedResponse response) {
    std::lock_guard lock(mu_);
    canned_[url] = std::move(response);
  }
  int in_flight() const { return real_.in_flight(); }

 private:
  std::shared_ptr<TaskQueue> ui_;
  ThreadFetcher real_;
  std::mutex mu_;
  std::map<std::string, CannedResponse> canned_;
};

// Renderers in this process: each "process" is a RendererSide on the shared renderer queue, and
// the frames between the halves still go through their byte form.
class InProcessLauncher : public RendererLauncher {
 public:
  class Link : public RendererLink {
   public:
    Link(std::shared_ptr<RendererSide> renderer, std::shared_ptr<TaskQueue> renderer_queue)
        : renderer_(std::move(renderer)), queue_(std::move(renderer_queue)) {}
    ~Link() override {
      // The browser side let go of this renderer: it ends like a process would.
      std::shared_ptr<RendererSide> renderer = std::move(renderer_);
      queue_->PostFn([renderer] { renderer->Shutdown(); });
    }
    void Send(const IpcFrame& frame) override {
      std::vector<uint8_t> bytes = EncodeFrame(frame);
      std::weak_ptr<RendererSide> weak = renderer_;
      queue_->PostFn([weak, bytes = std::move(bytes)] {
        auto r = weak.lock();
        if (!r) return;
        DecodeResult d = DecodePayload(std::span<const uint8_t>(bytes).subspan(4));
        if (d.frame) r->OnFrame(*d.frame);
      });
    }
    const std::shared_ptr<RendererSide>& renderer() const { return renderer_; }

   private:
    std::shared_ptr<RendererSide> renderer_;
    std::shared_ptr<TaskQueue> queue_;
  };

  InProcessLauncher(std::weak_ptr<BrowserSide> side, std::shared_ptr<TaskQueue> ui,
                    std::shared_ptr<TaskQueue> renderer_queue, std::function<CefRefPtr<CefApp>()> factory)
      : side_(std::move(side)), ui_(std::move(ui)), renderer_queue_(std::move(renderer_queue)),
        factory_(std::move(factory)) {}

  std::unique_ptr<RendererLink> Launch(int link_id, CefRefPtr<CefCommandLine> command_line) override {
    CefRefPtr<CefApp> app = factory_ ? factory_() : nullptr;
    std::weak_ptr<BrowserSide> side = side_;
    std::weak_ptr<TaskQueue> ui = ui_;
    auto renderer = std::make_shared<RendererSide>(app, renderer_queue_, [side, ui, link_id](const IpcFrame& f) {
      std::vector<uint8_t> bytes = EncodeFrame(f);
      if (auto q = ui.lock()) {
        q->PostFn([side, link_id, bytes = std::move(bytes)] {
          DecodeResult d = DecodePayload(std::span<const uint8_t>(bytes).subspan(4));
          if (auto s = side.lock(); s && d.frame) s->OnRendererFrame(link_id, std::move(*d.frame));
        });
      }
    });
    EngineState::Get().set_default_renderer(renderer.get());
    {
      // The renderer's start-up runs as if on its own main thread.
      ScopedThreadBinding bind(renderer_queue_);
      renderer->Start(command_line);
    }
    renderers_[link_id] = renderer;
    return std::make_unique<Link>(renderer, renderer_queue_);
  }

  std::shared_ptr<RendererSide> renderer(int link_id) const {
    auto it = renderers_.find(link_id);
    return it == renderers_.end() ? nullptr : it->second.lock();
  }

 private:
  std::weak_ptr<BrowserSide> side_;
  std::shared_ptr<TaskQueue> ui_;
  std::shared_ptr<TaskQueue> renderer_queue_;
  std::function<CefRefPtr<CefApp>()> factory_;
  std::map<int, std::weak_ptr<RendererSide>> renderers_;
};

}  // namespace

void SetLibraryLoadFails(bool fails) { g_library_load_fails = fails; }

struct InProcessHost::State {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
  std::shared_ptr<TaskQueue> ui;
  std::shared_ptr<TaskQueue> renderer;
  std::shared_ptr<BrowserSide> side;
  TestFetcher* fetcher = nullptr;
  InProcessLauncher* launcher = nullptr;
};

InProcessHost::InProcessHost(InProcessOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.ui = std::make_shared<TaskQueue>(TID_UI, s.clock, s.wake);
  s.renderer = std::make_shared<TaskQueue>(TID_RENDERER, s.clock, s.wake);
  EngineState::Get().RegisterQueue(s.ui);
  EngineState::Get().RegisterQueue(s.renderer);
  g_quit_requested = false;

  std::vector<std::string> argv = options.argv;
  if (argv.empty()) argv.push_back("engine-test");
  std::vector<const char*> ptrs;
  for (const std::string& a : argv) ptrs.push_back(a.c_str());
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(static_cast<int>(ptrs.size()), ptrs.data());
  if (options.browser_app) options.browser_app->OnBeforeCommandLineProcessing(CefString(), command_line);
  EngineState::Get().SetGlobalCommandLine(command_line);

  auto fetcher = std::make_unique<TestFetcher>(s.ui);
  s.fetcher = fetcher.get();
  s.side = std::make_shared<BrowserSide>(options.browser_app, s.ui, nullptr, std::move(fetcher),
                                         CefString(RendererProgram(CefString())));
  auto launcher = std::make_unique<InProcessLauncher>(s.side, s.ui, s.renderer, options.renderer_app_factory);
  s.launcher = launcher.get();
  s.side->set_launcher(std::move(launcher));
  EngineState::Get().set_browser_side(s.side);
  CefRefPtr<CefApp> app = options.browser_app;
  s.ui->PostFn([app] {
    if (!app) return;
    if (CefRefPtr<CefBrowserProcessHandler> handler = app->GetBrowserProcessHandler()) handler->OnContextInitialized();
  });
}

InProcessHost::~InProcessHost() {
  State& s = *state_;
  {
    ScopedThreadBinding bind(s.ui);
    s.side->Shutdown();  // also ends the fetcher and the launcher
  }
  s.fetcher = nullptr;
  s.launcher = nullptr;
  RunUntilIdle(2000);  // lets the renderers end
  s.ui->Close();
  s.renderer->Close();
  EngineState::Get().set_browser_side(nullptr);
  EngineState::Get().set_default_renderer(nullptr);
  EngineState::Get().UnregisterQueue(TID_UI);
  EngineState::Get().UnregisterQueue(TID_RENDERER);
  EngineState::Get().SetGlobalCommandLine(nullptr);
  s.side.reset();
}

std::size_t InProcessHost::RunUntilIdle(int64_t timeout_ms) {
  State& s = *state_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t total = 0;
  for (;;) {
    // Read before looking, so that news arriving after the look ends the wait below at once.
    const uint64_t seen = s.wake->count();
    const std::size_t n = s.ui->RunDue() + s.renderer->RunDue();
    total += n;
    if (n != 0) continue;
    const bool transfers = (s.fetcher && s.fetcher->in_flight() > 0) || ActiveURLRequestCount() > 0;
    if (transfers && std::chrono::steady_clock::now() < deadline) {
      s.wake->WaitPast(seen, deadline);
      continue;
    }
    if (s.ui->HasDueTask() || s.renderer->HasDueTask()) continue;
    return total;
  }
}

std::size_t InProcessHost::AdvanceClock(int64_t ms) {
  state_->clock->Advance(ms);
  return RunUntilIdle();
}

void InProcessHost::SetObserver(std::shared_ptr<EngineObserver> observer) {
  state_->side->set_observer(std::move(observer));
}

int64_t InProcessHost::NowMs() const { return state_->clock->NowMs(); }

void InProcessHost::RunOnUI(std::function<void()> fn) {
  state_->ui->PostFn(std::move(fn));
  RunUntilIdle();
}

void InProcessHost::RunOnRenderer(std::function<void()> fn) {
  state_->renderer->PostFn(std::move(fn));
  RunUntilIdle();
}

bool InProcessHost::QuitRequested() const {
  // CefQuitMessageLoop has no loop to end here; it is noted instead.
  return g_quit_requested;
}

void InProcessHost::SetResponse(const std::string& url, CannedResponse response) {
  state_->fetcher->Set(url, std::move(response));
}

std::vector<CefRefPtr<CefBrowser>> InProcessHost::Browsers() const {
  std::vector<CefRefPtr<CefBrowser>> out;
  for (auto& b : state_->side->browsers()) out.emplace_back(b.get());
  return out;
}

CefRefPtr<CefBrowser> InProcessHost::RendererBrowser(int browser_id) const {
  const int link = state_->side->LinkIdOf(browser_id);
  auto r = link ? state_->launcher->renderer(link) : nullptr;
  return r ? r->FindBrowser(browser_id) : nullptr;
}

CefRefPtr<CefApp> InProcessHost::RendererApp(int browser_id) const {
  const int link = state_->side->LinkIdOf(browser_id);
  auto r = link ? state_->launcher->renderer(link) : nullptr;
  return r ? r->app() : nullptr;
}

NativeCallResult InProcessHost::CallNativeFunction(int browser_id, const std::string& name,
                                                     const CefV8ValueList& arguments) {
  NativeCallResult result;
  const int link = state_->side->LinkIdOf(browser_id);
  auto r = link ? state_->launcher->renderer(link) : nullptr;
  if (!r) return result;
  {
    ScopedThreadBinding bind(state_->renderer);
    NativeCall call = r->CallNative(browser_id, name, arguments);
    result.found = call.found;
    result.returned = call.returned;
    result.retval = call.retval;
    result.exception = call.exception;
  }
  return result;
}

std::vector<std::string> InProcessHost::RegisteredExtensions(int browser_id) const {
  std::vector<std::string> names;
  const int link = state_->side->LinkIdOf(browser_id);
  if (auto r = link ? state_->launcher->renderer(link) : nullptr) {
    for (const Extension& e : r->extensions()) names.push_back(e.name);
  }
  return names;
}

std::string InProcessHost::ExtensionCode(int browser_id, const std::string& extension_name) const {
  const int link = state_->side->LinkIdOf(browser_id);
  if (auto r = link ? state_->launcher->renderer(link) : nullptr) {
    for (const Extension& e : r->extensions()) {
      if (e.name == extension_name) return e.code;
    }
  }
  return std::string();
}

bool InProcessHost::OpenUrlFromPage(int browser_id, const std::string& url,
                                      cef_window_open_disposition_t disposition, bool user_gesture) {
  bool handled = false;
  RunOnUI([&] {
    CefRefPtr<BrowserImpl> browser = state_->side->FindBrowser(browser_id);
    CefRefPtr<CefClient> client = browser ? browser->GetClient() : nullptr;
    if (!client) return;
    if (CefRefPtr<CefRequestHandler> handler = client->GetRequestHandler()) {
      handled = handler->OnOpenURLFromTab(browser, browser->frame(), url, disposition, user_gesture);
    }
    if (!handled && disposition == CEF_WOD_CURRENT_TAB) state_->side->Navigate(browser, url, false, 0);
  });
  return handled;
}

void InProcessHost::TerminateRenderer(int browser_id, cef_termination_status_t status) {
  State& s = *state_;
  const int link = s.side->LinkIdOf(browser_id);
  if (!link) return;
  std::weak_ptr<BrowserSide> side = s.side;
  s.ui->PostFn([side, link, status] {
    if (auto b = side.lock()) b->OnRendererGone(link, status, status == TS_PROCESS_WAS_KILLED ? 9 : 11);
  });
  RunUntilIdle();
}

CefRefPtr<CefV8Context> CreateStandaloneContext() { return new V8ContextImpl(CurrentQueue()); }

void InvalidateContext(CefRefPtr<CefV8Context> context) {
  if (auto* c = dynamic_cast<V8ContextImpl*>(context.get())) c->Invalidate();
}

}  // namespace cef_test
