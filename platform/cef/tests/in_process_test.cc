// The in-process engine: a browser and its renderer in the test's process, pumped by the test.
// Page loads, the load and navigation callbacks, process messages both ways, extensions and
// native functions, renderer termination and closing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/cef_v8.h"
#include "cef_testing/cef_testing.h"

namespace {

using cef_testing::CannedResponse;
using cef_testing::InProcessEngine;

class TestClient : public CefClient,
                   public CefLifeSpanHandler,
                   public CefLoadHandler,
                   public CefRequestHandler,
                   public CefResourceRequestHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    events.push_back("created " + std::to_string(browser->GetIdentifier()));
    browsers.push_back(browser);
  }
  bool DoClose(CefRefPtr<CefBrowser>) override {
    events.push_back("doclose");
    return false;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    events.push_back("beforeclose");
    if (on_before_close) on_before_close(browser);
  }
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool, bool) override {
    events.push_back(isLoading ? "loading" : "idle");
  }
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override {
    events.push_back("end " + std::to_string(status) + " " + frame->GetURL().ToString());
    if (on_load_end) on_load_end(browser, frame);
  }
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t code,
                   const CefString& text, const CefString& url) override {
    events.push_back("error " + std::to_string(code) + " " + text.ToString() + " " + url.ToString());
    if (on_load_error) on_load_error(browser, frame, code);
  }
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool, bool is_redirect) override {
    const std::string url = request->GetURL().ToString();
    events.push_back(std::string(is_redirect ? "redirect " : "browse ") + url);
    if (on_before_browse) on_before_browse(browser, frame);
    return url.rfind("file://", 0) == 0;
  }
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                 CefRefPtr<CefRequest>, bool, bool,
                                                                 const CefString&, bool&) override {
    return this;
  }
  bool OnResourceResponse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                          CefRefPtr<CefResponse> response) override {
    events.push_back("response " + std::to_string(response->GetStatus()) + " " +
                     response->GetHeaderByName("x-token").ToString() + " " + request->GetURL().ToString());
    return false;
  }
  void OnResourceRedirect(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                          CefRefPtr<CefResponse> response, CefString& new_url) override {
    events.push_back("resource-redirect " + std::to_string(response->GetStatus()) + " " + new_url.ToString());
  }
  bool OnOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url,
                        cef_window_open_disposition_t disposition, bool) override {
    events.push_back("open " + std::to_string(disposition) + " " + url.ToString());
    return disposition != CEF_WOD_CURRENT_TAB;
  }
  bool OnCertificateError(CefRefPtr<CefBrowser>, cef_errorcode_t error, const CefString& url,
                          CefRefPtr<CefSSLInfo> ssl, CefRefPtr<CefCallback> callback) override {
    events.push_back("certificate " + std::to_string(error) + " " + url.ToString() + " " +
                     std::to_string(ssl->GetCertStatus() != 0));
    if (!trust_certificates) return false;
    callback->Continue();
    return true;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status, int,
                                 const CefString&) override {
    events.push_back("terminated " + std::to_string(status));
    if (on_terminated) on_terminated(browser);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_process_id_t source,
                                CefRefPtr<CefProcessMessage> message) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    EXPECT_EQ(source, PID_RENDERER);
    EXPECT_TRUE(frame->IsMain());
    received.push_back(message);
    received_browser = browser;
    return true;
  }

  std::vector<std::string> events;
  bool trust_certificates = false;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  std::vector<CefRefPtr<CefProcessMessage>> received;
  CefRefPtr<CefBrowser> received_browser;
  std::function<void(CefRefPtr<CefBrowser>)> on_before_close;
  std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>)> on_load_end;
  std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>)> on_before_browse;
  std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t)> on_load_error;
  std::function<void(CefRefPtr<CefBrowser>)> on_terminated;

 private:
  IMPLEMENT_REFCOUNTING(TestClient);
};

class TestBrowserApp : public CefApp, public CefBrowserProcessHandler {
 public:
  explicit TestBrowserApp(CefRefPtr<TestClient> client, std::string url) : client_(client), url_(std::move(url)) {}
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine> cl) override {
    process_type = type.ToString();
    cl->AppendSwitch("from-browser-app");
  }
  void OnContextInitialized() override {
    context_ready_on_ui = CefCurrentlyOn(TID_UI);
    CefWindowInfo info;
    info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
    created = CefBrowserHost::CreateBrowser(info, client_, url_, CefBrowserSettings(), nullptr, nullptr);
  }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> cl) override {
    cl->AppendSwitchWithValue("log_pid", "4242");
    child_command_line = cl->GetCommandLineString().ToString();
  }

  std::string process_type = "unset";
  bool context_ready_on_ui = false;
  bool created = false;
  std::string child_command_line;

 private:
  CefRefPtr<TestClient> client_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(TestBrowserApp);
};

// A native function handler: echoes its name and argument count, or the first argument.
class EchoHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    last_context = CefV8Context::GetCurrentContext();
    receiver_is_object = object && object->IsObject();
    if (name == CefString("first")) {
      if (arguments.empty()) return false;  // refused, as a careful handler does
      retval = arguments[0];
    } else if (name == CefString("count")) {
      retval = CefV8Value::CreateInt(static_cast<int>(arguments.size()));
    } else if (name == CefString("fail")) {
      exception = "failed";
    } else if (name == CefString("register")) {
      callback_runner = CefTaskRunner::GetForCurrentThread();
      callback_context = CefV8Context::GetCurrentContext();
      callback = arguments.empty() ? nullptr : arguments[0];
      retval = CefV8Value::CreateBool(true);
    }
    return retval != nullptr;
  }
  CefRefPtr<CefV8Context> last_context;
  bool receiver_is_object = false;
  CefRefPtr<CefTaskRunner> callback_runner;
  CefRefPtr<CefV8Context> callback_context;
  CefRefPtr<CefV8Value> callback;
  IMPLEMENT_REFCOUNTING(EchoHandler);
};

class TestRendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine> cl) override {
    process_type = type.ToString();
    command_line = cl->GetCommandLineString().ToString();
  }
  void OnWebKitInitialized() override {
    on_renderer_thread = CefCurrentlyOn(TID_RENDERER);
    registered.push_back(CefRegisterExtension("echo", "var echo = {}; (function() { native function first(); "
                                              "native function count(); native function fail(); })();",
                                              handler));
    registered.push_back(CefRegisterExtension("cb", "native function register(f);", handler));
    registered.push_back(CefRegisterExtension("echo", "native function again();", handler));  // a duplicate
    registered.push_back(CefRegisterExtension("empty", "", handler));
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_process_id_t source,
                                CefRefPtr<CefProcessMessage> message) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_RENDERER));
    EXPECT_EQ(source, PID_BROWSER);
    EXPECT_FALSE(browser->GetHost());
    names.push_back(message->GetName().ToString());
    if (message->GetName() == CefString("ping")) {
      CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("pong");
      reply->GetArgumentList()->SetList(0, message->GetArgumentList());
      reply->GetArgumentList()->SetString(1, frame->GetURL());
      frame->SendProcessMessage(PID_BROWSER, reply);
    }
    return message->GetName() != CefString("unknown");
  }

  std::string process_type = "unset";
  std::string command_line;
  bool on_renderer_thread = false;
  std::vector<bool> registered;
  std::vector<std::string> names;
  CefRefPtr<EchoHandler> handler = new EchoHandler();
  IMPLEMENT_REFCOUNTING(TestRendererApp);
};

struct Fixture {
  explicit Fixture(const std::string& start_url) {
    client = new TestClient();
    browser_app = new TestBrowserApp(client, start_url);
    cef_testing::InProcessOptions options;
    options.browser_app = browser_app;
    options.argv = {"cefquenth", "--url=http://x/?pbMode=offline"};
    options.renderer_app_factory = [this] {
      renderer_apps.push_back(new TestRendererApp());
      return renderer_apps.back();
    };
    engine = std::make_unique<InProcessEngine>(options);
  }
  CefRefPtr<TestRendererApp> renderer_app() { return renderer_apps.empty() ? nullptr : renderer_apps.back(); }
  int id() const { return client->browsers.at(0)->GetIdentifier(); }

  CefRefPtr<TestClient> client;
  CefRefPtr<TestBrowserApp> browser_app;
  std::vector<CefRefPtr<TestRendererApp>> renderer_apps;
  std::unique_ptr<InProcessEngine> engine;
};

const char kStart[] = "http://127.0.0.1:8123/index.html";

CannedResponse Page(std::string body, int status = 200) {
  CannedResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace("X-Token", "t0k");
  return r;
}

TEST(InProcessEngine, StartsBrowserAndRendererAndLoadsTheStartPage) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("<html>start</html>"));
  f.engine->RunUntilIdle();

  EXPECT_EQ(f.browser_app->process_type, "");
  EXPECT_TRUE(f.browser_app->context_ready_on_ui);
  EXPECT_TRUE(f.browser_app->created);
  EXPECT_TRUE(CefCommandLine::GetGlobalCommandLine()->HasSwitch("from-browser-app"));
  EXPECT_TRUE(CefCommandLine::GetGlobalCommandLine()->IsReadOnly());
  EXPECT_NE(f.browser_app->child_command_line.find("--type=renderer --log_pid=4242"), std::string::npos);
  ASSERT_EQ(f.renderer_apps.size(), 1u);
  EXPECT_EQ(f.renderer_app()->process_type, "renderer");
  EXPECT_NE(f.renderer_app()->command_line.find("--log_pid=4242"), std::string::npos);
  EXPECT_TRUE(f.renderer_app()->on_renderer_thread);
  EXPECT_EQ(f.renderer_app()->registered, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(f.engine->RegisteredExtensions(f.id()), (std::vector<std::string>{"echo", "cb"}));

  EXPECT_EQ(f.client->events,
            (std::vector<std::string>{"created 1", "browse http://127.0.0.1:8123/index.html", "loading",
                                      "response 200 t0k http://127.0.0.1:8123/index.html",
                                      "end 200 http://127.0.0.1:8123/index.html", "idle"}));
  CefRefPtr<CefBrowser> renderer_view = f.engine->RendererBrowser(f.id());
  ASSERT_TRUE(renderer_view);
  EXPECT_EQ(renderer_view->GetMainFrame()->GetURL(), CefString(kStart));

  struct SourceVisitor : CefStringVisitor {
    void Visit(const CefString& s) override { text = s.ToString(); }
    std::string text = "not visited";
    IMPLEMENT_REFCOUNTING(SourceVisitor);
  };
  CefRefPtr<SourceVisitor> visitor = new SourceVisitor();
  f.client->browsers[0]->GetMainFrame()->GetSource(visitor);
  EXPECT_EQ(visitor->text, "not visited");  // delivered later, not from inside the call
  f.engine->RunUntilIdle();
  EXPECT_EQ(visitor->text, "<html>start</html>");
}

TEST(InProcessEngine, ProcessMessagesTravelBothWaysWithTheirArguments) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("ok"));
  f.engine->RunUntilIdle();
  CefRefPtr<CefProcessMessage> ping = CefProcessMessage::Create("ping");
  ping->GetArgumentList()->SetInt(0, 7);
  ping->GetArgumentList()->SetBool(1, true);
  const float samples[] = {1.0f, 0.5f};
  ping->GetArgumentList()->SetBinary(2, CefBinaryValue::Create(samples, sizeof samples));
  f.client->browsers[0]->GetMainFrame()->SendProcessMessage(PID_RENDERER, ping);
  ping->GetArgumentList()->SetInt(0, 8);  // changes after sending do not travel
  f.client->browsers[0]->GetMainFrame()->SendProcessMessage(PID_BROWSER, ping);  // wrong target: dropped
  f.engine->RunUntilIdle();

  EXPECT_EQ(f.renderer_app()->names, (std::vector<std::string>{"ping"}));
  ASSERT_EQ(f.client->received.size(), 1u);
  CefRefPtr<CefProcessMessage> pong = f.client->received[0];
  EXPECT_EQ(pong->GetName(), CefString("pong"));
  CefRefPtr<CefListValue> echoed = pong->GetArgumentList()->GetList(0);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->GetInt(0), 7);
  EXPECT_TRUE(echoed->GetBool(1));
  ASSERT_EQ(echoed->GetBinary(2)->GetSize(), sizeof samples);
  float back[2];
  echoed->GetBinary(2)->GetData(back, sizeof back, 0);
  EXPECT_EQ(back[1], 0.5f);
  EXPECT_EQ(pong->GetArgumentList()->GetString(1), CefString(kStart));
  EXPECT_TRUE(f.client->received_browser->IsSame(f.client->browsers[0]));

  const auto sent = f.engine->SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "ping");
  EXPECT_EQ(sent[0].target, PID_RENDERER);
  EXPECT_EQ(sent[0].arguments->GetInt(0), 7);
  EXPECT_EQ(sent[1].name, "pong");
  EXPECT_EQ(sent[1].target, PID_BROWSER);
}

TEST(InProcessEngine, MessagesSentFromOnBeforeBrowseArriveBeforeTheDocument) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("ok"));
  f.client->on_before_browse = [](CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("basePortValueMsgId");
    m->GetArgumentList()->SetInt(0, 8123);
    browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, m);
  };
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.renderer_app()->names, (std::vector<std::string>{"basePortValueMsgId"}));
}

TEST(InProcessEngine, NativeFunctionsAreCalledAsAPageWouldCallThem) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("ok"));
  f.engine->RunUntilIdle();
  const int id = f.id();

  auto r = f.engine->CallNativeFunction(id, "first", {CefV8Value::CreateString("x")});
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.returned);
  EXPECT_EQ(r.retval->GetStringValue(), CefString("x"));
  EXPECT_TRUE(f.renderer_app()->handler->receiver_is_object);
  ASSERT_TRUE(f.renderer_app()->handler->last_context);
  EXPECT_EQ(f.renderer_app()->handler->last_context->GetFrame()->GetURL(), CefString(kStart));

  r = f.engine->CallNativeFunction(id, "first", {});
  EXPECT_TRUE(r.found);
  EXPECT_FALSE(r.returned);
  EXPECT_FALSE(r.retval);
  r = f.engine->CallNativeFunction(id, "count", {CefV8Value::CreateNull(), CefV8Value::CreateNull()});
  EXPECT_EQ(r.retval->GetIntValue(), 2);
  r = f.engine->CallNativeFunction(id, "fail", {});
  EXPECT_EQ(r.exception, "failed");
  r = f.engine->CallNativeFunction(id, "again", {});  // declared only by the refused duplicate
  EXPECT_FALSE(r.found);
  r = f.engine->CallNativeFunction(id, "nothing", {});
  EXPECT_FALSE(r.found);
  EXPECT_FALSE(CefV8Context::InContext());
}

TEST(InProcessEngine, CallbacksPostedBeforeANavigationFindTheirContextGone) {
  Fixture f(kStart);
  const std::string next = "http://127.0.0.1:8123/next.html";
  f.engine->SetResponse(kStart, Page("ok"));
  f.engine->SetResponse(next, Page("next"));
  f.engine->RunUntilIdle();
  cef_testing::RecordingFunction page_callback;
  auto r = f.engine->CallNativeFunction(f.id(), "register", {page_callback.value()});
  ASSERT_TRUE(r.returned);
  CefRefPtr<EchoHandler> h = f.renderer_app()->handler;
  ASSERT_TRUE(h->callback_runner);
  EXPECT_TRUE(h->callback_runner->BelongsToThread(TID_RENDERER));

  class CallBack : public CefTask {
   public:
    explicit CallBack(CefRefPtr<EchoHandler> h) : h_(h) {}
    void Execute() override {
      entered = h_->callback_context->Enter();
      if (!entered) return;
      h_->callback->ExecuteFunction(nullptr, {CefV8Value::CreateInt(5)});
      h_->callback_context->Exit();
    }
    bool entered = false;
    CefRefPtr<EchoHandler> h_;
    IMPLEMENT_REFCOUNTING(CallBack);
  };
  CefRefPtr<CallBack> first = new CallBack(h);
  h->callback_runner->PostTask(first);
  f.engine->RunUntilIdle();
  EXPECT_TRUE(first->entered);
  ASSERT_EQ(page_callback.calls().size(), 1u);

  f.client->browsers[0]->GetMainFrame()->LoadURL(next);
  f.engine->RunUntilIdle();
  CefRefPtr<CallBack> second = new CallBack(h);
  h->callback_runner->PostTask(second);
  f.engine->RunUntilIdle();
  EXPECT_FALSE(second->entered);
  EXPECT_FALSE(h->callback_context->IsValid());
  EXPECT_EQ(page_callback.calls().size(), 1u);
}

TEST(InProcessEngine, RedirectsAskOnBeforeBrowseAgainAndMayBeRefused) {
  Fixture f(kStart);
  CannedResponse moved = Page("", 302);
  moved.headers.emplace("Location", "/moved.html");
  f.engine->SetResponse(kStart, moved);
  f.engine->SetResponse("http://127.0.0.1:8123/moved.html", Page("here"));
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.client->events,
            (std::vector<std::string>{"created 1", "browse http://127.0.0.1:8123/index.html", "loading",
                                      "resource-redirect 302 http://127.0.0.1:8123/moved.html",
                                      "redirect http://127.0.0.1:8123/moved.html",
                                      "response 200 t0k http://127.0.0.1:8123/moved.html",
                                      "end 200 http://127.0.0.1:8123/moved.html", "idle"}));

  CannedResponse to_file = Page("", 301);
  to_file.headers.emplace("location", "file:///etc/passwd");
  f.engine->SetResponse("http://127.0.0.1:8123/evil", to_file);
  f.client->events.clear();
  f.client->browsers[0]->GetMainFrame()->LoadURL("http://127.0.0.1:8123/evil");
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.client->events,
            (std::vector<std::string>{"browse http://127.0.0.1:8123/evil", "loading",
                                      "resource-redirect 301 file:///etc/passwd", "redirect file:///etc/passwd",
                                      "error -3 net::ERR_ABORTED file:///etc/passwd", "idle"}));
  EXPECT_EQ(f.client->browsers[0]->GetMainFrame()->GetURL(), CefString("http://127.0.0.1:8123/moved.html"));
}

TEST(InProcessEngine, LoadErrorsReachTheClientAndAHandlerMayLoadAgain) {
  Fixture f("http://127.0.0.1:8123/broken");
  CannedResponse refused;
  refused.error = ERR_CONNECTION_REFUSED;
  f.engine->SetResponse("http://127.0.0.1:8123/broken", refused);
  f.engine->SetResponse(kStart, Page("start"));
  f.client->on_load_error = [](CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t code) {
    if (code != ERR_ABORTED) frame->LoadURL(kStart);
  };
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.client->events,
            (std::vector<std::string>{"created 1", "browse http://127.0.0.1:8123/broken", "loading",
                                      "error -102 net::ERR_CONNECTION_REFUSED http://127.0.0.1:8123/broken",
                                      "browse http://127.0.0.1:8123/index.html",
                                      "response 200 t0k http://127.0.0.1:8123/index.html",
                                      "end 200 http://127.0.0.1:8123/index.html", "idle"}));
}

TEST(InProcessEngine, HttpErrorStatusesStillEndTheLoad) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("missing", 404));
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.client->events.at(4), "end 404 http://127.0.0.1:8123/index.html");
}

TEST(InProcessEngine, ExecutedScriptsAreRecordedWithTheirFrame) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("ok"));
  f.client->on_load_end = [](CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) {
    frame->ExecuteJavaScript("hideLoginPage(true)", frame->GetURL(), 0);
  };
  f.engine->RunUntilIdle();
  const auto scripts = f.engine->ExecutedScripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].code, "hideLoginPage(true)");
  EXPECT_EQ(scripts[0].frame_url, kStart);
  EXPECT_EQ(scripts[0].script_url, kStart);
  EXPECT_EQ(scripts[0].browser_id, f.id());
}

TEST(InProcessEngine, ATerminatedRendererIsReportedAndALoadStartsANewOne) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("ok"));
  f.client->on_terminated = [](CefRefPtr<CefBrowser> browser) { browser->GetMainFrame()->LoadURL(kStart); };
  f.engine->RunUntilIdle();
  CefRefPtr<TestRendererApp> old_app = f.renderer_app();
  f.client->events.clear();
  f.engine->TerminateRenderer(f.id(), TS_PROCESS_CRASHED);
  f.engine->RunUntilIdle();
  ASSERT_GE(f.client->events.size(), 2u);
  EXPECT_EQ(f.client->events[0], "terminated 2");
  ASSERT_EQ(f.renderer_apps.size(), 2u);
  EXPECT_NE(f.renderer_app(), old_app);
  EXPECT_EQ(f.renderer_app()->registered, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(f.client->events.back(), "idle");
  EXPECT_EQ(f.engine->RendererApp(f.id()), f.renderer_app());
  auto r = f.engine->CallNativeFunction(f.id(), "count", {});
  EXPECT_TRUE(r.returned);
  EXPECT_TRUE(f.renderer_app()->handler->last_context);
}

TEST(InProcessEngine, ClosingRunsDoCloseAndOnBeforeCloseAndLastMessagesStillGo) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("ok"));
  f.client->on_before_close = [](CefRefPtr<CefBrowser> browser) {
    browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("stopOfflineRecording"));
    CefQuitMessageLoop();
  };
  f.engine->RunUntilIdle();
  f.client->events.clear();
  CefRefPtr<CefBrowser> browser = f.client->browsers[0];
  std::thread worker([&] { browser->GetHost()->CloseBrowser(true); });
  worker.join();
  EXPECT_TRUE(browser->IsValid());  // closes on the UI thread, later
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.client->events, (std::vector<std::string>{"doclose", "beforeclose"}));
  EXPECT_FALSE(browser->IsValid());
  EXPECT_TRUE(f.engine->QuitRequested());
  EXPECT_EQ(f.renderer_app()->names, (std::vector<std::string>{"stopOfflineRecording"}));
  EXPECT_TRUE(f.engine->Browsers().empty());
  // A second close and calls on the closed browser do nothing.
  browser->GetHost()->CloseBrowser(true);
  browser->GetMainFrame();
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.client->events.size(), 2u);
}

TEST(InProcessEngine, TwoBrowsersGetTwoRenderers) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("ok"));
  f.engine->RunUntilIdle();
  f.engine->RunOnUI([&] {
    CefBrowserHost::CreateBrowser(CefWindowInfo(), f.client, kStart, CefBrowserSettings(), nullptr, nullptr);
  });
  ASSERT_EQ(f.client->browsers.size(), 2u);
  EXPECT_EQ(f.renderer_apps.size(), 2u);
  EXPECT_FALSE(f.client->browsers[0]->IsSame(f.client->browsers[1]));
  // Each browser has a window handle of its own that stays the same.
  const CefWindowHandle first = f.client->browsers[0]->GetHost()->GetWindowHandle();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(f.client->browsers[0]->GetHost()->GetWindowHandle(), first);
  EXPECT_NE(f.client->browsers[1]->GetHost()->GetWindowHandle(), nullptr);
  EXPECT_NE(f.client->browsers[1]->GetHost()->GetWindowHandle(), first);
  f.client->browsers[0]->GetHost()->CloseBrowser(false);
  f.engine->RunUntilIdle();
  ASSERT_EQ(f.engine->Browsers().size(), 1u);
  EXPECT_TRUE(f.engine->Browsers()[0]->IsSame(f.client->browsers[1]));
  EXPECT_TRUE(f.engine->RendererBrowser(f.client->browsers[1]->GetIdentifier()));
}

TEST(InProcessEngine, PageOpensAreOfferedToTheClientFirst) {
  Fixture f(kStart);
  f.engine->SetResponse(kStart, Page("ok"));
  f.engine->SetResponse("http://127.0.0.1:8123/same", Page("same"));
  f.engine->RunUntilIdle();
  f.client->events.clear();
  EXPECT_TRUE(f.engine->OpenUrlFromPage(f.id(), "https://elsewhere.example/", CEF_WOD_NEW_WINDOW));
  EXPECT_FALSE(f.engine->OpenUrlFromPage(f.id(), "http://127.0.0.1:8123/same", CEF_WOD_CURRENT_TAB));
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.client->events,
            (std::vector<std::string>{"open 6 https://elsewhere.example/", "open 1 http://127.0.0.1:8123/same",
                                      "browse http://127.0.0.1:8123/same", "loading",
                                      "response 200 t0k http://127.0.0.1:8123/same",
                                      "end 200 http://127.0.0.1:8123/same", "idle"}));
}

TEST(InProcessEngine, UntrustedCertificatesFailTheLoadUnlessTheClientContinues) {
  Fixture f("https://meet.example/");
  CannedResponse untrusted = Page("secret");
  untrusted.certificate_error = true;
  f.engine->SetResponse("https://meet.example/", untrusted);
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.client->events,
            (std::vector<std::string>{"created 1", "browse https://meet.example/", "loading",
                                      "certificate -202 https://meet.example/ 1",
                                      "error -202 net::ERR_CERT_AUTHORITY_INVALID https://meet.example/", "idle"}));
  f.client->events.clear();
  f.client->trust_certificates = true;
  f.client->browsers[0]->GetMainFrame()->LoadURL("https://meet.example/");
  f.engine->RunUntilIdle();
  EXPECT_EQ(f.client->events.at(3), "response 200 t0k https://meet.example/");
}

}  // namespace
