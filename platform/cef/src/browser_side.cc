#include "src/browser_side.h"

#include <strings.h>

#include <algorithm>

#include "include/cef_request.h"
#include "include/cef_response.h"
#include "src/browser_impl.h"
#include "src/html_scripts.h"
#include "src/url.h"

namespace cef_internal {
namespace {

constexpr int kMaxRedirects = 20;
constexpr int kFirstHttpErrorStatus = 400;
constexpr std::size_t kMaxConsoleMessageLength = 64 * 1024;

bool IsHtml(const std::string& mime_type) {
  return mime_type.empty() || mime_type == "text/html" || mime_type == "application/xhtml+xml";
}

std::string TrimBlanks(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

std::string TooLarge() {
  return "Script not run: the page's scripts are larger than " + std::to_string(kMaxPageScriptBytes) + " bytes";
}

// A page from the network may not load local files; a local page may load both.
bool MayLoadScript(const std::string& page_url, const std::string& script_url) {
  const bool local_script = script_url.rfind("file:", 0) == 0;
  return !local_script || page_url.rfind("file:", 0) == 0;
}

CefRefPtr<CefRequest> GetRequest(const std::string& url) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  request->SetMethod("GET");
  return request;
}

class UntrustedSsl : public CefSSLInfo {
 public:
  int GetCertStatus() override { return 1 << 2; }  // authority invalid
  IMPLEMENT_REFCOUNTING(UntrustedSsl);
};

}  // namespace

bool RunOnUiThread(const std::shared_ptr<TaskQueue>& ui, std::function<void()> fn) {
  if (!ui) return false;
  if (CurrentQueue() == ui) {
    fn();
    return true;
  }
  return ui->PostFn(std::move(fn));
}

BrowserSide::BrowserSide(CefRefPtr<CefApp> app, std::shared_ptr<TaskQueue> ui,
                         std::unique_ptr<RendererLauncher> launcher, std::unique_ptr<Fetcher> fetcher,
                         CefString subprocess_path)
    : app_(std::move(app)),
      ui_(std::move(ui)),
      launcher_(std::move(launcher)),
      fetcher_(std::move(fetcher)),
      subprocess_path_(std::move(subprocess_path)) {}

BrowserSide::~BrowserSide() { Shutdown(); }

void BrowserSide::CreateBrowser(CefRefPtr<CefClient> client, const std::string& url) {
  if (shut_down_) return;
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(next_browser_id_++, client, weak_from_this(), ui_);
  browsers_.push_back(browser);
  LaunchRenderer(*browser);
  if (CefRefPtr<CefLifeSpanHandler> life = client->GetLifeSpanHandler()) life->OnAfterCreated(browser);
  if (browser->IsValid() && !browser->closing()) Navigate(browser, url.empty() ? "about:blank" : url, false, 0);
}

void BrowserSide::LaunchRenderer(BrowserImpl& browser) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->SetProgram(subprocess_path_);
  command_line->AppendSwitchWithValue("type", "renderer");
  if (app_) {
    if (CefRefPtr<CefBrowserProcessHandler> handler = app_->GetBrowserProcessHandler()) {
      handler->OnBeforeChildProcessLaunch(command_line);
    }
  }
  const int link_id = next_link_id_++;
  std::unique_ptr<RendererLink> link = launcher_ ? launcher_->Launch(link_id, command_line) : nullptr;
  browser.set_link_id(link_id);
  link_browser_[link_id] = browser.GetIdentifier();
  if (!link) {
    // A renderer that cannot start is reported like one that ended at once.
    ui_->PostFn([weak = weak_from_this(), link_id] {
      if (auto self = weak.lock()) self->OnRendererGone(link_id, TS_ABNORMAL_TERMINATION, 1);
    });
    return;
  }
  IpcFrame created;
  created.kind = FrameKind::kBrowserCreated;
  created.browser_id = browser.GetIdentifier();
  link->Send(created);
  links_[link_id] = std::move(link);
}

void BrowserSide::Navigate(CefRefPtr<BrowserImpl> browser, const std::string& url, bool is_redirect, int redirects) {
  if (shut_down_ || !browser->IsValid() || browser->closing()) return;
  const uint64_t generation = browser->NextGeneration();
  CefRefPtr<BrowserFrameImpl> frame = browser->frame();
  CefRefPtr<CefClient> client = browser->GetClient();
  if (!frame || !client) return;
  CefRefPtr<CefRequest> request = GetRequest(url);
  CefRefPtr<CefLoadHandler> load = client->GetLoadHandler();
  if (CefRefPtr<CefRequestHandler> handler = client->GetRequestHandler()) {
    if (handler->OnBeforeBrowse(browser, frame, request, false, is_redirect)) {
      if (load) load->OnLoadError(browser, frame, ERR_ABORTED, ErrorText(ERR_ABORTED), url);
      EndLoading(*browser, generation);
      return;
    }
  }
  if (!browser->IsValid() || browser->closing() || browser->generation() != generation) return;
  // After a reported termination; a launch that failed is reported first, then retried here.
  if (browser->link_id() == 0) LaunchRenderer(*browser);
  if (!browser->IsLoading()) {
    browser->set_loading(true);
    if (load) load->OnLoadingStateChange(browser, true, false, false);
  }
  fetcher_->Fetch(url, [weak = weak_from_this(), id = browser->GetIdentifier(), generation, url,
                        redirects](FetchResult result) {
    if (auto self = weak.lock()) self->OnFetched(id, generation, url, redirects, std::move(result));
  });
}

void BrowserSide::OnFetched(int browser_id, uint64_t generation, std::string url, int redirects, FetchResult result) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  if (!browser || browser->generation() != generation || browser->closing()) return;
  CefRefPtr<BrowserFrameImpl> frame = browser->frame();
  CefRefPtr<CefClient> client = browser->GetClient();
  if (!frame || !client) return;
  CefRefPtr<CefRequest> request = GetRequest(url);

  CefRefPtr<CefResourceRequestHandler> resource;
  if (CefRefPtr<CefRequestHandler> handler = client->GetRequestHandler()) {
    bool disable_default_handling = false;
    resource = handler->GetResourceRequestHandler(browser, frame, request, true, false, CefString(),
                                                  disable_default_handling);
  }
  CefRefPtr<CefResponse> response = CefResponse::Create();
  response->SetURL(url);
  response->SetError(result.error);
  response->SetStatus(result.status);
  response->SetStatusText(result.status_text);
  response->SetMimeType(result.mime_type);
  CefResponse::HeaderMap headers;
  std::string location;
  for (const auto& [name, value] : result.headers) {
    headers.emplace(name, value);
    if (name.size() == 8 && strcasecmp(name.c_str(), "location") == 0) location = value;
  }
  response->SetHeaderMap(headers);

  if (result.error == ERR_NONE && result.certificate_error) {
    // The answer may come later through the callback; this layer takes only an answer given at
    // once, and a refusal (false) fails the load.
    class Answer : public CefCallback {
     public:
      void Continue() override { state = 1; }
      void Cancel() override { state = 2; }
      int state = 0;
      IMPLEMENT_REFCOUNTING(Answer);
    };
    CefRefPtr<Answer> answer = new Answer();
    bool accepted = false;
    if (CefRefPtr<CefRequestHandler> handler = client->GetRequestHandler()) {
      accepted = handler->OnCertificateError(browser, ERR_CERT_AUTHORITY_INVALID, url, new UntrustedSsl(), answer) &&
                 answer->state == 1;
    }
    if (browser->generation() != generation || browser->closing()) return;
    if (!accepted) {
      result = FetchResult{};
      result.error = ERR_CERT_AUTHORITY_INVALID;
    }
  }
  if (result.error == ERR_NONE && result.status >= 300 && result.status < 400 && !location.empty()) {
    CefString new_url = ResolveUrl(url, location);
    if (resource) resource->OnResourceRedirect(browser, frame, request, response, new_url);
    if (browser->generation() != generation || browser->closing()) return;
    if (redirects >= kMaxRedirects) {
      result = FetchResult{};
      result.error = ERR_TOO_MANY_REDIRECTS;
    } else {
      Navigate(browser, new_url.ToString(), true, redirects + 1);
      return;
    }
  }
  if (result.error == ERR_NONE && resource) {
    // A restart is not offered: the response stands whatever the handler answers.
    resource->OnResourceResponse(browser, frame, request, response);
    if (browser->generation() != generation || browser->closing()) return;
  }
  CefRefPtr<CefLoadHandler> load = client->GetLoadHandler();
  if (result.error != ERR_NONE) {
    if (load) load->OnLoadError(browser, frame, result.error, ErrorText(result.error), url);
    EndLoading(*browser, generation);
    return;
  }
  frame->set_url(url);
  auto page = std::make_shared<PageLoad>();
  page->browser_id = browser_id;
  page->generation = generation;
  page->url = url;
  page->status = result.status;
  if (IsHtml(result.mime_type)) {
    HtmlScripts found = ExtractScripts(result.body);
    page->title = std::move(found.title);
    for (HtmlScript& script : found.scripts) {
      PageScript entry;
      entry.start_line = script.start_line;
      if (script.src.empty()) {
        entry.url = url;
        if (page->script_bytes + script.code.size() > kMaxPageScriptBytes) {
          entry.error = TooLarge();
        } else {
          page->script_bytes += script.code.size();
          entry.code = std::move(script.code);
        }
      } else {
        entry.url = ResolveUrl(url, TrimBlanks(script.src));
        entry.start_line = 1;  // a file's lines are its own
        entry.pending = true;
      }
      page->scripts.push_back(std::move(entry));
    }
  }
  browser->set_source(std::move(result.body));
  LoadScripts(page);
}

void BrowserSide::LoadScripts(std::shared_ptr<PageLoad> page) {
  // One script file at a time, in document order; the page's own load ends after the last.
  auto next = std::find_if(page->scripts.begin(), page->scripts.end(), [](const PageScript& s) { return s.pending; });
  if (next == page->scripts.end()) {
    FinishDocument(*page);
    return;
  }
  next->pending = false;
  const std::size_t index = static_cast<std::size_t>(next - page->scripts.begin());
  if (!MayLoadScript(page->url, next->url)) {
    next->error = "Not allowed to load local resource: " + next->url;
    LoadScripts(std::move(page));
    return;
  }
  fetcher_->Fetch(next->url, [weak = weak_from_this(), page, index](FetchResult result) mutable {
    auto self = weak.lock();
    if (!self) return;
    CefRefPtr<BrowserImpl> browser = self->FindBrowser(page->browser_id);
    if (!browser || browser->generation() != page->generation || browser->closing()) return;
    PageScript& script = page->scripts[index];
    if (result.error != ERR_NONE) {
      script.error = "Failed to load resource: " + ErrorText(result.error);
    } else if (result.status >= kFirstHttpErrorStatus) {
      script.error = "Failed to load resource: the server responded with a status of " +
                     std::to_string(result.status) +
                     (result.status_text.empty() ? std::string() : " (" + result.status_text + ")");
    } else if (page->script_bytes + result.body.size() > kMaxPageScriptBytes) {
      script.error = TooLarge();
    } else {
      page->script_bytes += result.body.size();
      script.code = std::move(result.body);
    }
    self->LoadScripts(std::move(page));
  });
}

void BrowserSide::FinishDocument(const PageLoad& page) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(page.browser_id);
  if (!browser || browser->generation() != page.generation || browser->closing()) return;
  CefRefPtr<BrowserFrameImpl> frame = browser->frame();
  CefRefPtr<CefClient> client = browser->GetClient();
  if (!frame || !client) return;
  IpcFrame loaded;
  loaded.kind = FrameKind::kDocumentLoaded;
  loaded.browser_id = page.browser_id;
  loaded.text = CefString(page.url).ToString16();
  loaded.arguments = CefListValue::Create();
  loaded.arguments->SetString(0, page.title);
  CefRefPtr<CefListValue> scripts = CefListValue::Create();
  for (const PageScript& script : page.scripts) {
    CefRefPtr<CefListValue> entry = CefListValue::Create();
    entry->SetString(0, script.code);
    entry->SetString(1, script.url);
    entry->SetInt(2, script.start_line);
    entry->SetString(3, script.error);
    scripts->SetList(scripts->GetSize(), entry);
  }
  loaded.arguments->SetList(1, scripts);
  SendToRenderer(*browser, loaded);
  if (CefRefPtr<CefLoadHandler> load = client->GetLoadHandler()) load->OnLoadEnd(browser, frame, page.status);
  EndLoading(*browser, page.generation);
}

void BrowserSide::OnConsoleFrame(BrowserImpl& browser, const IpcFrame& frame) {
  CefRefPtr<CefListValue> args = frame.arguments;
  if (!args || args->GetType(0) != VTYPE_INT || args->GetType(1) != VTYPE_STRING || args->GetType(2) != VTYPE_INT) {
    return;
  }
  int level = args->GetInt(0);
  if (level < LOGSEVERITY_VERBOSE || level > LOGSEVERITY_FATAL) level = LOGSEVERITY_INFO;
  std::u16string message = frame.text;
  if (message.size() > kMaxConsoleMessageLength) message.resize(kMaxConsoleMessageLength);
  CefRefPtr<CefClient> client = browser.GetClient();
  CefRefPtr<CefDisplayHandler> display = client ? client->GetDisplayHandler() : nullptr;
  if (!display) return;
  display->OnConsoleMessage(&browser, static_cast<cef_log_severity_t>(level), CefString(std::move(message)),
                            args->GetString(1), std::max(0, args->GetInt(2)));
}

void BrowserSide::EndLoading(BrowserImpl& browser, uint64_t generation) {
  // A handler may have started the next load already; that one is still loading.
  if (browser.generation() != generation || !browser.IsLoading()) return;
  browser.set_loading(false);
  CefRefPtr<CefClient> client = browser.GetClient();
  if (!browser.IsValid() || !client) return;
  if (CefRefPtr<CefLoadHandler> load = client->GetLoadHandler()) {
    load->OnLoadingStateChange(&browser, false, false, false);
  }
}

void BrowserSide::CloseBrowser(CefRefPtr<BrowserImpl> browser) {
  if (browser->closing() || !browser->IsValid()) return;
  browser->set_closing();
  browser->NextGeneration();  // ends a load in flight
  CefRefPtr<CefClient> client = browser->GetClient();
  if (CefRefPtr<CefLifeSpanHandler> life = client ? client->GetLifeSpanHandler() : nullptr) {
    // There is no window whose closing could be waited for, so the close goes on either way.
    life->DoClose(browser);
    life->OnBeforeClose(browser);
  }
  browser->set_valid(false);
  browser->set_loading(false);
  client = nullptr;
  IpcFrame closed;
  closed.kind = FrameKind::kBrowserClosed;
  closed.browser_id = browser->GetIdentifier();
  if (auto it = links_.find(browser->link_id()); it != links_.end()) it->second->Send(closed);
  std::erase(browsers_, browser);
  browser->DropFrame();
}

void BrowserSide::SendToRenderer(BrowserImpl& browser, const IpcFrame& frame) {
  if (frame.kind == FrameKind::kProcessMessage) NotifyMessage(browser.GetIdentifier(), PID_RENDERER, frame);
  auto it = links_.find(browser.link_id());
  if (it == links_.end()) return;  // no renderer: the message is lost, as when a renderer dies
  it->second->Send(frame);
}

void BrowserSide::set_observer(std::shared_ptr<cef_test::EngineObserver> observer) {
  std::lock_guard lock(observer_mu_);
  observer_ = std::move(observer);
}

std::shared_ptr<cef_test::EngineObserver> BrowserSide::observer() const {
  std::lock_guard lock(observer_mu_);
  return observer_;
}

void BrowserSide::NotifyMessage(int browser_id, cef_process_id_t target, const IpcFrame& frame) const {
  std::shared_ptr<cef_test::EngineObserver> watcher = observer();
  if (!watcher) return;
  watcher->OnProcessMessage(cef_test::SentMessage{browser_id, target, CefString(frame.text).ToString(),
                                                  frame.arguments ? frame.arguments->Copy() : nullptr});
}

void BrowserSide::OnRendererFrame(int link_id, IpcFrame frame) {
  auto owner = link_browser_.find(link_id);
  // A renderer speaks only for its own browser, with process messages and console lines.
  if (owner == link_browser_.end() || owner->second != frame.browser_id) return;
  if (frame.kind != FrameKind::kProcessMessage && frame.kind != FrameKind::kConsoleMessage) return;
  CefRefPtr<BrowserImpl> browser = FindBrowser(frame.browser_id);
  if (!browser || browser->link_id() != link_id || browser->closing()) return;
  if (frame.kind == FrameKind::kConsoleMessage) {
    OnConsoleFrame(*browser, frame);
    return;
  }
  CefRefPtr<CefProcessMessage> message = MessageFromFrame(frame);
  CefRefPtr<CefClient> client = browser->GetClient();
  if (!message || !client) return;
  NotifyMessage(frame.browser_id, PID_BROWSER, frame);
  client->OnProcessMessageReceived(browser, browser->frame(), PID_RENDERER, message);
}

void BrowserSide::OnRendererGone(int link_id, cef_termination_status_t status, int exit_code) {
  links_.erase(link_id);
  auto owner = link_browser_.find(link_id);
  if (owner == link_browser_.end()) return;
  const int browser_id = owner->second;
  link_browser_.erase(owner);
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  if (!browser || browser->link_id() != link_id || browser->closing() || shut_down_) return;
  browser->set_link_id(0);
  CefRefPtr<CefClient> client = browser->GetClient();
  if (CefRefPtr<CefRequestHandler> handler = client ? client->GetRequestHandler() : nullptr) {
    handler->OnRenderProcessTerminated(browser, status, exit_code,
                                       status == TS_PROCESS_WAS_KILLED ? "killed" : "renderer ended");
  }
}

void BrowserSide::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  for (auto& browser : browsers_) {
    browser->set_valid(false);
    browser->DropFrame();
  }
  browsers_.clear();
  links_.clear();  // ends the renderers
  link_browser_.clear();
  fetcher_.reset();
  launcher_.reset();
  app_ = nullptr;
}

CefRefPtr<BrowserImpl> BrowserSide::FindBrowser(int id) const {
  for (const auto& b : browsers_) {
    if (b->GetIdentifier() == id) return b;
  }
  return nullptr;
}

int BrowserSide::LinkIdOf(int browser_id) const {
  CefRefPtr<BrowserImpl> b = FindBrowser(browser_id);
  return b && links_.count(b->link_id()) ? b->link_id() : 0;
}

}  // namespace cef_internal
