// The engine on WebKitGTK under a private X server: real pages from loopback servers (plain, and
// https behind a TLS front with a test certificate), the extension's native functions called by
// page scripts in the web process, process messages both ways, scripts run from the browser
// process, load errors and the close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_keyboard_handler.h"
#include "include/cef_cookie.h"
#include "include/cef_dialog_handler.h"
#include "include/cef_request.h"
#include "include/cef_request_handler.h"
#include "include/cef_task.h"
#include "page_server.h"
#include "ui_wait.h"
#include "src/private_display.h"
#include "src/task_queue.h"
#include "src/webkit/console_message.h"
#include "src/webkit/webkit_browser.h"
#include "src/webkit/webkit_engine.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/testcertificates.h"
#include "testpeers/tlsfrontserver.h"

namespace cef_internal {
namespace {

class BrowserApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> line) override {
    line->AppendSwitchWithValue("probe-marker", "m1");
  }
  IMPLEMENT_REFCOUNTING(BrowserApp);
};

class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler, public CefDisplayHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t level, const CefString& message,
                        const CefString& source, int line) override {
    console.push_back(std::to_string(level) + " " + message.ToString() + " @" + source.ToString() + ":" +
                      std::to_string(line));
    Note("console");
    return true;
  }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return requests_; }
  CefRefPtr<CefRequestHandler> requests_;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    browser_ = browser;
    Note("created");
  }
  bool DoClose(CefRefPtr<CefBrowser>) override {
    Note("do-close");
    return false;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { Note("before-close"); }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
    Note("load-end " + std::to_string(status) + " " + frame->GetURL().ToString());
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t code, const CefString& text,
                   const CefString& url) override {
    error_code = code;
    error_text = text.ToString();
    Note("load-error " + url.ToString());
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_process_id_t source,
                                CefRefPtr<CefProcessMessage> message) override {
    EXPECT_EQ(source, PID_RENDERER);
    messages.push_back(message);
    Note("message " + message->GetName().ToString());
    return true;
  }

  bool Has(const std::string& event) const {
    for (const std::string& e : events) {
      if (e.rfind(event, 0) == 0) return true;
    }
    return false;
  }
  bool WaitFor(const std::string& event) {
    return RunUntil([&] { return Has(event); });
  }
  CefRefPtr<CefProcessMessage> Message(const std::string& name) const {
    for (const auto& m : messages) {
      if (m->GetName().ToString() == name) return m;
    }
    return nullptr;
  }

  CefRefPtr<CefBrowser> browser_;
  std::vector<std::string> events;
  std::vector<CefRefPtr<CefProcessMessage>> messages;
  std::vector<std::string> console;
  cef_errorcode_t error_code = ERR_NONE;
  std::string error_text;

 private:
  void Note(const std::string& event) {
    events.push_back(event);
    CefQuitMessageLoop();  // the waiting loop looks at its condition again
  }
  IMPLEMENT_REFCOUNTING(Client);
};

// The cookies of the process's store, "name=value" in the store's order.
std::vector<std::string> StoredCookies() {
  class Collect : public CefCookieVisitor {
   public:
    explicit Collect(std::vector<std::string>& out) : out_(out) {}
    bool Visit(const CefCookie& cookie, int, int, bool&) override {
      out_.push_back(cookie.name.ToString() + "=" + cookie.value.ToString());
      return true;
    }

   private:
    std::vector<std::string>& out_;
    IMPLEMENT_REFCOUNTING(Collect);
  };
  std::vector<std::string> out;
  CefCookieManager::GetGlobalManager(nullptr)->VisitAllCookies(new Collect(out));
  return out;
}

// One engine for the whole program (GTK starts once per process), on a private display.
class WebKitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    display_ = PrivateDisplay::Start(error);
    ASSERT_TRUE(display_) << error;
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SSL_CERT_FILE");
    UseWebKitEngine(true);
    static char program[] = "cef_webkit_tests";
    static char* argv[] = {program, nullptr};
    CefSettings settings;
    settings.browser_subprocess_path = CEF_TEST_WEBEXT;
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), settings, new BrowserApp(), nullptr));
  }
  void TearDown() override {
    CefShutdown();
    UseWebKitEngine(false);
  }

 private:
  std::unique_ptr<PrivateDisplay> display_;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new WebKitEnvironment);

constexpr char kProbePage[] = R"(<!DOCTYPE html><html><head><title>probe page</title></head><body><script>
var r = [];
r.push(add(2, 3));
try { add("2", 3); } catch (e) { r.push(e.name + ": " + e.message); }
try { fail("refused here"); } catch (e) { r.push(e.message); }
r.push(describe(echo({a: 1, b: [1, "x", null]})));
r.push(describe(-0), describe(4294967295), describe(-5), describe(2.5), describe(true), describe(undefined));
var b = buffer(1048576), v = new Uint8Array(b), sum = 0;
for (var i = 0; i < v.length; ++i) sum += v[i];
r.push(b.byteLength + " " + sum);
r.push(typeof quenthApp.probe.add);
quenthApp.probe.add = null;
r.push(typeof quenthApp.probe.add);
let arrow = (x) => x * 2;
r.push(arrow(21));
function doubled(n) { if (n < 0) throw new RangeError("negative"); return n * 2; }
tell("results", JSON.stringify(r));
</script></body></html>)";

// A task that runs a main loop of its own (as a modal dialog does) still sees the tasks posted
// meanwhile run, and the outer loop goes on after it.
TEST(WebKitEngine, TasksRunInsideANestedMainLoop) {
  bool inner = false, innerInsideTheLoop = false, outer = false;
  CefPostTask(TID_UI, MakeTask([&] {
                GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
                CefPostTask(TID_UI, MakeTask([&inner, loop] {
                              inner = true;
                              g_main_loop_quit(loop);
                            }));
                // Bounded: a queue that does not run ends the nested loop all the same.
                const guint limit = g_timeout_add_seconds(
                    30, +[](gpointer data) -> gboolean {
                      g_main_loop_quit(static_cast<GMainLoop*>(data));
                      return G_SOURCE_REMOVE;
                    },
                    loop);
                g_main_loop_run(loop);
                innerInsideTheLoop = inner;
                if (inner) g_source_remove(limit);
                g_main_loop_unref(loop);
                outer = true;
                CefQuitMessageLoop();
              }));
  EXPECT_TRUE(RunUntil([&] { return outer; }));
  EXPECT_TRUE(innerInsideTheLoop);
}

TEST(WebKitEngine, APageCallsTheExtensionsNativeFunctionsAndMessagesGoBothWays) {
  PageServer server({{"/probe.html", kProbePage}});
  CefRefPtr<Client> client = new Client();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client, server.Url("/probe.html"), CefBrowserSettings(),
                                            nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("message results")) << ::testing::PrintToString(client->events);
  ASSERT_TRUE(client->WaitFor("load-end"));
  EXPECT_EQ(client->events.front(), "created");
  EXPECT_TRUE(client->Has("load-end 200 " + server.Url("/probe.html")));
  EXPECT_EQ(client->Message("results")->GetArgumentList()->GetString(0).ToString(),
            "string " + std::string(R"([5,"Error: add takes two numbers","refused here",)") +
                R"("object a=int 1 b=array int 1 string x null","double int32 0","uint 4294967295","int -5",)" +
                R"("double int32 2","bool true","undefined","1048576 133693440","function","function",42])");
  EXPECT_TRUE(client->Message("results")->GetArgumentList()->GetBool(1)) << "natives run on TID_RENDERER";
  CefRefPtr<CefBrowser> browser = client->browser_;
  ASSERT_TRUE(browser);
  EXPECT_NE(browser->GetHost()->GetWindowHandle(), nullptr);

  // To the page and back: every value type of a list, and the renderer's command line.
  CefRefPtr<CefProcessMessage> ping = CefProcessMessage::Create("ping");
  CefRefPtr<CefListValue> args = ping->GetArgumentList();
  args->SetInt(0, -7);
  args->SetDouble(1, 2.5);
  args->SetString(2, "gr\xc3\xbc\xc3\x9f");
  args->SetBool(3, true);
  const char bytes[] = {0, 1, 2, '\xff'};
  args->SetBinary(4, CefBinaryValue::Create(bytes, sizeof bytes));
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetNull(0);
  inner->SetString(1, "x");
  args->SetList(5, inner);
  browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, ping);
  args->SetInt(0, 99);  // copied when sent
  ASSERT_TRUE(client->WaitFor("message pong"));
  CefRefPtr<CefListValue> pong = client->Message("pong")->GetArgumentList();
  CefRefPtr<CefListValue> back = pong->GetList(0);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetInt(0), -7);
  EXPECT_EQ(back->GetDouble(1), 2.5);
  EXPECT_EQ(back->GetString(2).ToString(), "gr\xc3\xbc\xc3\x9f");
  EXPECT_TRUE(back->GetBool(3));
  ASSERT_EQ(back->GetBinary(4)->GetSize(), sizeof bytes);
  EXPECT_EQ(std::string(static_cast<const char*>(back->GetBinary(4)->GetRawData()), sizeof bytes),
            std::string(bytes, sizeof bytes));
  EXPECT_EQ(back->GetList(5)->GetType(0), VTYPE_NULL);
  EXPECT_EQ(back->GetList(5)->GetString(1).ToString(), "x");
  EXPECT_EQ(pong->GetString(1).ToString(), "renderer m1 " + std::to_string(browser->GetIdentifier()));

  // The renderer calls a page function: its answer, then its exception.
  CefRefPtr<CefProcessMessage> call = CefProcessMessage::Create("call");
  call->GetArgumentList()->SetString(0, "doubled");
  call->GetArgumentList()->SetInt(1, 21);
  browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, call);
  ASSERT_TRUE(client->WaitFor("message called"));
  EXPECT_EQ(client->Message("called")->GetArgumentList()->GetString(0).ToString(), "int 42");
  client->messages.clear();
  call->GetArgumentList()->SetInt(1, -1);
  browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, call);
  ASSERT_TRUE(RunUntil([&] { return client->Message("called") != nullptr; }));
  EXPECT_EQ(client->Message("called")->GetArgumentList()->GetString(0).ToString(), "exception RangeError: negative");

  // A script from the browser process runs in the document.
  browser->GetMainFrame()->ExecuteJavaScript("tell('executed', document.title)", "about:test", 1);
  ASSERT_TRUE(client->WaitFor("message executed"));
  EXPECT_EQ(client->Message("executed")->GetArgumentList()->GetString(0).ToString(), "string probe page");

  browser->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(client->WaitFor("before-close"));
  EXPECT_TRUE(client->Has("do-close"));
  EXPECT_FALSE(browser->IsValid());
  EXPECT_EQ(browser->GetHost()->GetWindowHandle(), nullptr);
}

TEST(WebKitEngine, ANewDocumentGetsTheExtensionsAgainAndALoadThatFailsIsReported) {
  PageServer server({{"/one.html", "<title>one</title><script>tell('one', add(1, 1))</script>"},
                     {"/two.html", "<title>two</title><script>tell('two', add(2, 2))</script>"}});
  CefRefPtr<Client> client = new Client();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client, server.Url("/one.html"), CefBrowserSettings(),
                                            nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("message one"));
  client->browser_->GetMainFrame()->LoadURL(server.Url("/two.html"));
  ASSERT_TRUE(client->WaitFor("message two"));
  EXPECT_EQ(client->Message("two")->GetArgumentList()->GetString(0).ToString(), "int 4");

  // Nothing listens on a port the server had and gave back.
  std::string closed_url;
  {
    PageServer gone(std::map<std::string, std::string>{});
    closed_url = gone.Url("/missing.html");
  }
  client->browser_->GetMainFrame()->LoadURL(closed_url);
  ASSERT_TRUE(client->WaitFor("load-error " + closed_url)) << ::testing::PrintToString(client->events);
  EXPECT_NE(client->error_code, ERR_NONE);
  EXPECT_NE(client->error_code, ERR_ABORTED);
  // A port browsers never connect to fails as loudly, where WebKit alone would say nothing.
  for (const char* blocked : {"http://127.0.0.1:9/room?pwd=x", "https://meet.example:6000/", "http://[::1]:25/"}) {
    client->browser_->GetMainFrame()->LoadURL(blocked);
    ASSERT_TRUE(client->WaitFor(std::string("load-error ") + blocked)) << ::testing::PrintToString(client->events);
    EXPECT_EQ(client->error_code, ERR_UNSAFE_PORT) << blocked;
  }
  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
}

// The authorities the engine checks a refused certificate against, while the object lives.
class TrustedAuthorities {
 public:
  explicit TrustedAuthorities(const std::filesystem::path& file) { ::setenv("SSL_CERT_FILE", file.c_str(), 1); }
  ~TrustedAuthorities() { ::unsetenv("SSL_CERT_FILE"); }
  TrustedAuthorities(const TrustedAuthorities&) = delete;
  TrustedAuthorities& operator=(const TrustedAuthorities&) = delete;
};

// Opens a browser on the https page and expects its certificate refused: a load error, no script
// of the page run.
void ExpectCertificateRefused(const std::string& url) {
  CefRefPtr<Client> client = new Client();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client, url, CefBrowserSettings(), nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("load-error " + url)) << ::testing::PrintToString(client->events);
  EXPECT_EQ(client->error_code, ERR_CERT_AUTHORITY_INVALID) << client->error_text;
  EXPECT_FALSE(client->Has("message secure"));
  EXPECT_FALSE(client->Has("load-end"));
  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
}

TEST(WebKitEngine, AnHttpsPageLoadsOnlyWithItsAuthorityTrusted) {
  quenth::testpeers::TestCertificates certificates;
  PageServer backend({{"/secure.html", "<title>secure</title><script>tell('secure', location.protocol)</script>"}});
  quenth::testpeers::TlsFrontServer front(certificates.Localhost(), backend.port());
  QUENTH_START_PEER(front.Start());
  const std::string url = "https://localhost:" + std::to_string(front.Port()) + "/secure.html";

  ASSERT_NO_FATAL_FAILURE(ExpectCertificateRefused(url));

  CefRefPtr<Client> trusted = new Client();
  bool loaded = false;
  {
    TrustedAuthorities trust(certificates.CaCertificate());
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), trusted, url, CefBrowserSettings(), nullptr, nullptr));
    loaded = trusted->WaitFor("message secure");
  }
  ASSERT_TRUE(loaded) << ::testing::PrintToString(trusted->events) << trusted->error_text;
  EXPECT_EQ(trusted->Message("secure")->GetArgumentList()->GetString(0).ToString(), "string https:");
  EXPECT_TRUE(trusted->WaitFor("load-end 200 " + url));
  trusted->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(trusted->WaitFor("before-close"));
}

TEST(WebKitEngine, WithTheTestAuthorityTrustedCertificatesItDidNotSignOrThatDoNotFitAreRefused) {
  quenth::testpeers::TestCertificates certificates;
  PageServer backend({{"/secure.html", "<title>secure</title><script>tell('secure', location.protocol)</script>"}});
  const struct {
    const char* what;
    quenth::testpeers::CertificateFiles certificate;
  } cases[] = {
      {"self-signed", certificates.SelfSigned()},
      {"expired", certificates.Expired()},
      {"for another host", certificates.OtherName()},
  };
  TrustedAuthorities trust(certificates.CaCertificate());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    quenth::testpeers::TlsFrontServer front(c.certificate, backend.port());
    QUENTH_START_PEER(front.Start());
    ExpectCertificateRefused("https://localhost:" + std::to_string(front.Port()) + "/secure.html");
  }
}

// Refuses navigations to URLs that contain "blocked" and records what it was asked.
class Gate : public CefRequestHandler {
 public:
  bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request, bool,
                      bool is_redirect) override {
    asked.push_back(request->GetURL().ToString() + (is_redirect ? " redirect" : ""));
    return asked.back().find("blocked") != std::string::npos;
  }
  std::vector<std::string> asked;
  IMPLEMENT_REFCOUNTING(Gate);
};

class SourceVisitor : public CefStringVisitor {
 public:
  explicit SourceVisitor(std::string& out, bool& done) : out_(out), done_(done) {}
  void Visit(const CefString& text) override {
    out_ = text.ToString();
    done_ = true;
    CefQuitMessageLoop();
  }

 private:
  std::string& out_;
  bool& done_;
  IMPLEMENT_REFCOUNTING(SourceVisitor);
};

TEST(WebKitEngine, TheClientMayRefuseANavigationAndReadsTheDocumentsSource) {
  const std::string page = "<title>source</title><p>the body</p>";
  PageServer server({{"/page.html", page}, {"/blocked.html", "<script>tell('blocked', 1)</script>"}});
  CefRefPtr<Client> client = new Client();
  CefRefPtr<Gate> gate = new Gate();
  client->requests_ = gate;
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client, server.Url("/page.html"), CefBrowserSettings(),
                                            nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("load-end 200"));
  std::string source;
  bool visited = false;
  client->browser_->GetMainFrame()->GetSource(new SourceVisitor(source, visited));
  EXPECT_FALSE(visited) << "delivered later, never from inside the call";
  ASSERT_TRUE(RunUntil([&] { return visited; }));
  EXPECT_EQ(source, page);

  client->browser_->GetMainFrame()->ExecuteJavaScript("location.href = '/blocked.html'", "", 1);
  ASSERT_TRUE(RunUntilPolled([&] { return gate->asked.size() == 2; })) << ::testing::PrintToString(gate->asked);
  EXPECT_EQ(gate->asked, (std::vector<std::string>{server.Url("/page.html"), server.Url("/blocked.html")}));
  // The refused page never runs: a script sent after it still finds the first document.
  client->browser_->GetMainFrame()->ExecuteJavaScript("tell('still', document.title)", "", 1);
  ASSERT_TRUE(client->WaitFor("message still"));
  EXPECT_EQ(client->Message("still")->GetArgumentList()->GetString(0).ToString(), "string source");
  EXPECT_FALSE(client->Message("blocked"));
  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
}

// What a window manager's close does: the page hears it before its browser closes.
TEST(WebKitEngine, AWindowClosedByItsUserAsksThePageAndClosesItsBrowser) {
  PageServer server({{"/leave.html", "<script>window.addEventListener('beforeunload', function() { tell('leaving', 1); });"
                                     "tell('ready', 1)</script>"}});
  CefRefPtr<Client> client = new Client();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client, server.Url("/leave.html"), CefBrowserSettings(),
                                            nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("message ready"));
  // A page that has not finished loading may be closed without its beforeunload: close a loaded one.
  ASSERT_TRUE(client->WaitFor("load-end 200 " + server.Url("/leave.html")));
  gtk_window_close(GTK_WINDOW(client->browser_->GetHost()->GetWindowHandle()));
  ASSERT_TRUE(client->WaitFor("before-close")) << ::testing::PrintToString(client->events);
  const auto at = [&](const std::string& event) { return std::find(client->events.begin(), client->events.end(), event); };
  EXPECT_LT(at("message leaving"), at("do-close")) << ::testing::PrintToString(client->events);
  EXPECT_LT(at("do-close"), at("before-close"));
  EXPECT_FALSE(client->browser_->IsValid());
}

TEST(WebKitEngine, ThePagesConsoleAndItsUncaughtErrorsReachTheClient) {
  PageServer server({{"/console.html", "<script>console.log('hello', 5); console.warn('careful');</script>"
                                       "<script>\nnull.x = 1;</script>"
                                       "<script>console.error('after'); tell('done', 1)</script>"}});
  CefRefPtr<Client> client = new Client();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client, server.Url("/console.html"),
                                            CefBrowserSettings(), nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("message done"));
  const std::string page = server.Url("/console.html");
  ASSERT_EQ(client->console.size(), 4u) << ::testing::PrintToString(client->console);
  EXPECT_EQ(client->console[0], "2 hello 5 @" + page + ":0");
  EXPECT_EQ(client->console[1], "3 careful @" + page + ":0");
  EXPECT_EQ(client->console[2].rfind("4 Uncaught TypeError: ", 0), 0u) << client->console[2];
  EXPECT_NE(client->console[2].find(" @" + page + ":2"), std::string::npos) << client->console[2];
  EXPECT_EQ(client->console[3], "4 after @" + page + ":0");
  EXPECT_TRUE(client->Message("done"));
  EXPECT_FALSE(client->Message(kConsoleMessageName)) << "the layer's own message stays with the layer";
  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
}

// The menu WebKit is about to show for a page is the one the client's handler trimmed.
TEST(WebKitEngine, ThePagesContextMenuIsTrimmedByTheClient) {
  class MenuClient : public Client, public CefContextMenuHandler {
   public:
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefContextMenuParams>,
                             CefRefPtr<CefMenuModel> model) override {
      asked = browser && frame && browser->IsSame(browser_);
      model->Remove(102);  // reload
    }
    bool asked = false;
  };
  PageServer server({{"/menu.html", "<p>menu</p>"}});
  CefRefPtr<MenuClient> client = new MenuClient();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client.get(), server.Url("/menu.html"),
                                            CefBrowserSettings(), nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("load-end 200"));
  auto* browser = dynamic_cast<WebKitBrowser*>(client->browser_.get());
  ASSERT_NE(browser, nullptr);
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  }
  gboolean handled = TRUE;
  g_signal_emit_by_name(browser->view(), "context-menu", menu, nullptr, nullptr, &handled);
  EXPECT_FALSE(handled) << "WebKit goes on to show the menu";
  EXPECT_TRUE(client->asked);
  ASSERT_EQ(webkit_context_menu_get_n_items(menu), 1u);
  EXPECT_EQ(webkit_context_menu_item_get_stock_action(webkit_context_menu_first(menu)),
            WEBKIT_CONTEXT_MENU_ACTION_GO_BACK);
  g_object_unref(menu);
  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
}

// Each key reaches the client's keyboard handler before the page; a key it keeps never reaches the page.
TEST(WebKitEngine, KeysReachTheClientBeforeThePage) {
  class KeyClient : public Client, public CefKeyboardHandler {
   public:
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool*) override {
      seen.push_back(std::to_string(event.type) + ":" + std::to_string(event.character));
      return keep;
    }
    bool keep = false;
    std::vector<std::string> seen;
  };
  PageServer server({{"/keys.html", "<p>keys</p><script>document.addEventListener('keydown', function(e) {"
                                    " tell('key', e.key); });</script>"}});
  CefRefPtr<KeyClient> client = new KeyClient();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client.get(), server.Url("/keys.html"),
                                            CefBrowserSettings(), nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("load-end 200"));
  auto* browser = dynamic_cast<WebKitBrowser*>(client->browser_.get());
  ASSERT_NE(browser, nullptr);
  gtk_widget_grab_focus(GTK_WIDGET(browser->view()));
  guint32 time = 0;
  const auto press = [&](GdkEventType type, guint keyval) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = gtk_widget_get_window(GTK_WIDGET(browser->view()));
    if (event->key.window) g_object_ref(event->key.window);
    event->key.keyval = keyval;
    event->key.time = ++time;
    event->key.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  };
  const auto keysSeenByPage = [&] {
    std::vector<std::string> keys;
    for (const auto& m : client->messages) {
      if (m->GetName().ToString() == "key") keys.push_back(m->GetArgumentList()->GetString(0).ToString());
    }
    return keys;
  };
  press(GDK_KEY_PRESS, GDK_KEY_b);
  press(GDK_KEY_RELEASE, GDK_KEY_b);
  ASSERT_TRUE(RunUntilPolled([&] { return keysSeenByPage().size() == 1; }));
  client->keep = true;
  press(GDK_KEY_PRESS, GDK_KEY_a);
  client->keep = false;
  press(GDK_KEY_PRESS, GDK_KEY_c);
  ASSERT_TRUE(RunUntilPolled([&] { return keysSeenByPage().size() == 2; }));
  EXPECT_EQ(keysSeenByPage(), (std::vector<std::string>{"string b", "string c"})) << "the kept key never reaches the page";
  EXPECT_EQ(client->seen, (std::vector<std::string>{"0:98", "2:98", "0:97", "0:99"}));
  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
}

// A page's file request reaches the client's dialog handler with what the page accepts; the page
// gets the files the handler answers with. A cancel, an empty answer, a callback dropped
// unanswered and a request without a handler (nobody to see WebKit's chooser on the private
// display) all end the request: the page may ask again at once.
TEST(WebKitEngine, APagesFileRequestIsAnsweredByTheClientsDialogHandler) {
  class DialogClient : public Client, public CefDialogHandler {
   public:
    CefRefPtr<CefDialogHandler> GetDialogHandler() override { return handles ? this : nullptr; }
    bool OnFileDialog(CefRefPtr<CefBrowser>, cef_file_dialog_mode_t mode, const CefString&, const CefString&,
                      const std::vector<CefString>& filters, const std::vector<CefString>& extensions,
                      const std::vector<CefString>& descriptions, CefRefPtr<CefFileDialogCallback> callback) override {
      std::string line = std::to_string(mode);
      for (const auto& f : filters) line += " " + f.ToString();
      line += " |";
      for (const auto& e : extensions) line += " " + e.ToString();
      line += " | " + std::to_string(descriptions.size());
      asked.push_back(line);
      pending = callback;
      return true;
    }
    bool handles = true;
    std::vector<std::string> asked;
    CefRefPtr<CefFileDialogCallback> pending;
  };
  PageServer server({{"/upload.html",
                      "<input id=one type=file accept='.png,.JPG,image/gif'><input id=many type=file multiple>"
                      "<script>var which = {o: 'one', m: 'many'};"
                      "document.addEventListener('keydown', function(e) { document.getElementById(which[e.key]).click(); });"
                      "['one', 'many'].forEach(function(id) { var input = document.getElementById(id);"
                      " input.addEventListener('change', function() { tell('files', id + ':' +"
                      "  Array.prototype.map.call(input.files, function(f) { return f.name + '/' + f.size; }).join(',')); });"
                      " });</script>"}});
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("cef-upload-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "slide.png") << "12345";
  std::ofstream(folder / "notes.txt") << "123";
  CefRefPtr<DialogClient> client = new DialogClient();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client.get(), server.Url("/upload.html"),
                                            CefBrowserSettings(), nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("load-end 200"));
  auto* browser = dynamic_cast<WebKitBrowser*>(client->browser_.get());
  ASSERT_NE(browser, nullptr);
  gtk_widget_grab_focus(GTK_WIDGET(browser->view()));
  guint32 time = 0;
  // A key is a gesture of the participant: the page may ask for files from its handler.
  const auto type = [&](guint keyval) {
    for (GdkEventType kind : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(kind);
      event->key.window = gtk_widget_get_window(GTK_WIDGET(browser->view()));
      if (event->key.window) g_object_ref(event->key.window);
      event->key.keyval = keyval;
      event->key.time = ++time;
      event->key.send_event = TRUE;
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
  };
  const auto told = [&](const std::string& name) {
    std::vector<std::string> said;
    for (const auto& m : client->messages) {
      if (m->GetName().ToString() == name) said.push_back(m->GetArgumentList()->GetString(0).ToString());
    }
    return said;
  };

  type(GDK_KEY_o);
  ASSERT_TRUE(RunUntilPolled([&] { return client->pending != nullptr; }));
  ASSERT_EQ(client->asked.size(), 1u);
  // WebKit hands over the MIME types of the accept list only: no extensions reach the client.
  EXPECT_EQ(client->asked[0], "0 image/gif |  | 1");
  client->pending->Continue({(folder / "slide.png").string()});
  client->pending = nullptr;
  ASSERT_TRUE(RunUntilPolled([&] { return !told("files").empty(); }));
  EXPECT_EQ(told("files"), std::vector<std::string>{"string one:slide.png/5"});

  type(GDK_KEY_m);
  ASSERT_TRUE(RunUntilPolled([&] { return client->pending != nullptr; }));
  EXPECT_EQ(client->asked.back(), "1 | | 0");
  client->pending->Continue({(folder / "slide.png").string(), (folder / "notes.txt").string()});
  client->pending = nullptr;
  ASSERT_TRUE(RunUntilPolled([&] { return told("files").size() == 2; }));
  EXPECT_EQ(told("files")[1], "string many:slide.png/5,notes.txt/3");

  const struct {
    const char* how;
    std::function<void()> answer;
  } cancels[] = {
      {"cancelled", [&] { client->pending->Cancel(); }},
      {"continued with nothing", [&] { client->pending->Continue({}); }},
      {"dropped unanswered", [] {}},
      {"answered twice", [&] {
         client->pending->Cancel();
         client->pending->Continue({(folder / "notes.txt").string()});
       }},
  };
  for (const auto& c : cancels) {
    type(GDK_KEY_o);
    ASSERT_TRUE(RunUntilPolled([&] { return client->pending != nullptr; })) << c.how << ": the last request ended";
    c.answer();
    client->pending = nullptr;
  }
  client->handles = false;
  type(GDK_KEY_o);
  client->handles = true;
  type(GDK_KEY_o);
  ASSERT_TRUE(RunUntilPolled([&] { return client->pending != nullptr; })) << "the unhandled request ended";
  client->pending->Cancel();
  client->pending = nullptr;
  EXPECT_EQ(client->asked.size(), 2u + std::size(cancels) + 1);
  EXPECT_EQ(told("files").size(), 2u) << "a cancelled request chose nothing";

  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
  std::filesystem::remove_all(folder);
}

// A download goes where the client's download handler says, and nowhere when it does not go on.
TEST(WebKitEngine, ADownloadIsSavedWhereTheClientsHandlerSaysOrCancelled) {
  class DownloadClient : public Client, public CefDownloadHandler {
   public:
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    bool OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& suggested,
                          CefRefPtr<CefBeforeDownloadCallback> callback) override {
      asked.push_back(suggested.ToString() + " " + item->GetURL().ToString());
      if (!target.empty()) callback->Continue(target, false);
      return !target.empty();
    }
    std::string target;
    std::vector<std::string> asked;
  };
  const std::string body = "<p>the notes</p>";
  PageServer server({{"/page.html", "<p>page</p>"}, {"/notes.html", body}});
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("cef-download-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  CefRefPtr<DownloadClient> client = new DownloadClient();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client.get(), server.Url("/page.html"),
                                            CefBrowserSettings(), nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("load-end 200"));
  auto* browser = dynamic_cast<WebKitBrowser*>(client->browser_.get());
  ASSERT_NE(browser, nullptr);
  struct Outcome {
    bool finished = false, failed = false;
  };
  const auto download = [&](Outcome& outcome) {
    WebKitDownload* d = webkit_web_view_download_uri(browser->view(), server.Url("/notes.html").c_str());
    g_signal_connect(d, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer o) {
                       static_cast<Outcome*>(o)->finished = true;
                     }), &outcome);
    g_signal_connect(d, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer o) {
                       static_cast<Outcome*>(o)->failed = true;
                     }), &outcome);
    EXPECT_TRUE(RunUntilPolled([&] { return outcome.finished; }));
    g_signal_handlers_disconnect_by_data(d, &outcome);
    g_object_unref(d);
  };

  client->target = (folder / "saved.html").string();
  Outcome saved;
  download(saved);
  EXPECT_FALSE(saved.failed);
  std::ifstream in(folder / "saved.html");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);

  client->target.clear();
  Outcome refused;
  download(refused);
  EXPECT_TRUE(refused.failed) << "a download the handler does not go on with is cancelled";
  ASSERT_EQ(client->asked.size(), 2u);
  EXPECT_EQ(client->asked[0], "notes.html " + server.Url("/notes.html"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  std::filesystem::remove_all(folder);
  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
}

TEST(WebKitEngine, CookiesGoBothWaysBetweenTheStoreAndThePages) {
  PageServer server({{"/set.html", "<script>document.cookie = 'page=2; path=/'; tell('set', document.cookie)</script>"},
                     {"/read.html", "<script>tell('read', document.cookie)</script>"}});
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  CefCookie cookie;
  cookie.name = "app";
  cookie.value = "1";
  ASSERT_TRUE(manager->SetCookie(server.Url("/"), cookie, nullptr));

  CefRefPtr<Client> client = new Client();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client, server.Url("/set.html"), CefBrowserSettings(),
                                            nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("message set"));
  EXPECT_EQ(client->Message("set")->GetArgumentList()->GetString(0).ToString(), "string app=1; page=2");
  // The page's cookie reaches the store (and so the application's requests).
  ASSERT_TRUE(RunUntilPolled([] {
    const auto stored = StoredCookies();
    return std::find(stored.begin(), stored.end(), "page=2") != stored.end();
  })) << ::testing::PrintToString(StoredCookies());

  ASSERT_TRUE(manager->DeleteCookies(server.Url("/"), "app", nullptr));
  client->browser_->GetMainFrame()->LoadURL(server.Url("/read.html"));
  ASSERT_TRUE(client->WaitFor("message read"));
  EXPECT_EQ(client->Message("read")->GetArgumentList()->GetString(0).ToString(), "string page=2");
  manager->DeleteCookies("", "", nullptr);
  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
}

// Six bars of pure colour, 80 pixels wide, from the left edge of the page.
constexpr char kBarsPage[] = R"(<!DOCTYPE html><html><head><style>body { margin: 0; background: #fff; }</style></head>
<body><canvas id="bars" width="480" height="240"></canvas><script>
var drawing = document.getElementById('bars').getContext('2d');
var colours = ['#ffff00', '#00ffff', '#00ff00', '#ff00ff', '#ff0000', '#0000ff'];
for (var i = 0; i < colours.length; ++i) { drawing.fillStyle = colours[i]; drawing.fillRect(i * 80, 0, 80, 240); }
requestAnimationFrame(function () { tell('drawn', colours.length); });
</script></body></html>)";

struct Rgb {
  int r, g, b;
};
constexpr Rgb kBars[] = {{255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}};
constexpr int kBarWidth = 80;

// The bar a pixel shows (within a small tolerance), else -1.
int BarOf(Rgb p) {
  for (int i = 0; i < static_cast<int>(std::size(kBars)); ++i) {
    if (std::abs(p.r - kBars[i].r) < 16 && std::abs(p.g - kBars[i].g) < 16 && std::abs(p.b - kBars[i].b) < 16) return i;
  }
  return -1;
}

// Whether some row of the image shows the six bars side by side, left to right, each about a
// bar wide: not merely those colours somewhere.
bool ShowsTheBars(int width, int height, const std::function<Rgb(int x, int y)>& pixel) {
  for (int y = 0; y < height; y += 4) {
    int next = 0;  // the bar expected next
    int bar = -1, run = 0;
    for (int x = 0; x <= width && next < static_cast<int>(std::size(kBars)); ++x) {
      const int here = x < width ? BarOf(pixel(x, y)) : -1;
      if (here == bar) {
        ++run;
        continue;
      }
      if (bar >= 0 && std::abs(run - kBarWidth) <= 2) {
        next = bar == next ? next + 1 : (bar == 0 ? 1 : 0);
      } else {
        next = 0;
      }
      bar = here;
      run = 1;
    }
    if (next == static_cast<int>(std::size(kBars))) return true;
  }
  return false;
}

struct Snapshot {
  bool done = false;
  cairo_surface_t* surface = nullptr;
  std::string error;
};

void OnSnapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* snapshot = static_cast<Snapshot*>(data);
  GError* error = nullptr;
  snapshot->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error) {
    snapshot->error = error->message;
    g_error_free(error);
  }
  snapshot->done = true;
  CefQuitMessageLoop();
}

TEST(WebKitEngine, APageDrawingColourBarsOnACanvasIsSeenInTheViewsSnapshotAndOnTheDisplay) {
  PageServer server({{"/bars.html", kBarsPage}});
  CefRefPtr<Client> client = new Client();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client, server.Url("/bars.html"), CefBrowserSettings(),
                                            nullptr, nullptr));
  ASSERT_TRUE(client->WaitFor("message drawn")) << ::testing::PrintToString(client->events);
  auto* browser = dynamic_cast<WebKitBrowser*>(client->browser_.get());
  ASSERT_NE(browser, nullptr);

  Snapshot snapshot;
  webkit_web_view_get_snapshot(browser->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               OnSnapshot, &snapshot);
  ASSERT_TRUE(RunUntil([&] { return snapshot.done; }));
  ASSERT_NE(snapshot.surface, nullptr) << snapshot.error;
  // Drawn into an image surface of our own, whatever kind of surface the view gave.
  const int width = 640, height = 320;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_surface(cr, snapshot.surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  EXPECT_TRUE(ShowsTheBars(width, height, [&](int x, int y) {
    const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    return Rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
  }));
  cairo_surface_destroy(image);
  cairo_surface_destroy(snapshot.surface);

  // The display, as a screen grabber sees it: the window reaches the X server some frames after
  // the page drew, so the grab is taken again, with the UI loop running between, until it shows.
  constexpr int kScreenWidth = 1280, kScreenHeight = 1024;
  const std::string display = std::getenv("DISPLAY");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUiWaitTimeoutMs);
  bool seen = false;
  quenth::testpeers::ProgramResult grab;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    grab = quenth::testpeers::RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab",
                                          "-video_size", "1280x1024", "-i", display + "+0,0", "-frames:v", "1", "-f",
                                          "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
                                         std::chrono::seconds(30));
    ASSERT_EQ(grab.exit_code, 0) << grab.Describe();
    ASSERT_EQ(grab.output.size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight * 3));
    seen = ShowsTheBars(kScreenWidth, kScreenHeight, [&](int x, int y) {
      const auto* p = reinterpret_cast<const unsigned char*>(grab.output.data()) + (y * kScreenWidth + x) * 3;
      return Rgb{p[0], p[1], p[2]};
    });
    if (!seen) {
      const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      RunUntilPolled([&] { return std::chrono::steady_clock::now() >= next; });
    }
  }
  EXPECT_TRUE(seen) << "the bars never reached the display";
  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client->WaitFor("before-close"));
}

}  // namespace
}  // namespace cef_internal
