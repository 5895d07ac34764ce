#include "WebKitHandlerPage.h"
#include "TestTask.h"

#include "app_base/Logger.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_command_line.h"
#include "include/cef_frame.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_load_handler.h"
#include "include/cef_task.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {
constexpr int64_t kWaitMs = 60000;

// Runs the UI loop until `done` holds or the wait's time is up. Whatever `done` looks at quits the
// loop when it changes, so the loop looks again.
bool runUntil(const std::function<bool()>& done) {
  static int generation = 0;
  const int mine = ++generation;
  bool timedOut = false;
  CefPostDelayedTask(TID_UI, new TestTask([&timedOut, mine] {
                       if (mine != generation) return;
                       timedOut = true;
                       CefQuitMessageLoop();
                     }),
                     kWaitMs);
  while (!done() && !timedOut) CefRunMessageLoop();
  ++generation;  // this wait's time-out no longer counts
  return done();
}

// Gives the web process its log queue (this process's) and the shipped script texts.
class ProbeBrowserApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> line) override {
    line->AppendSwitchWithValue("log_pid", std::to_string(getpid()));
    line->AppendSwitchWithValue("resources", QUENTH_APP_RESOURCES);
    line->AppendSwitchWithValue("keychain", (keychainFolder.Path() / "keychain").string());
  }
  // Where the web process keeps credentials until a test names its bundle's store.
  quenth::testpeers::TempDirectory keychainFolder{"probe-keychain"};
  IMPLEMENT_REFCOUNTING(ProbeBrowserApp);
};

// One engine for the whole program (GTK starts once per process), on a private X server that the
// engine starts itself when there is no display.
class WebKitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    static char program[] = "extensions_webkit_page_tests";
    static char* argv[] = {program, nullptr};
    CefSettings settings;
    settings.browser_subprocess_path = QUENTH_PROBE_WEBEXT;
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), settings, new ProbeBrowserApp, nullptr));
  }
  void TearDown() override { CefShutdown(); }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new WebKitEnvironment);

constexpr char kPage[] = "<!DOCTYPE html><html><head><title>meeting</title></head><body></body></html>";
}  // namespace

// The browser's client: the page's process messages, the probe's reports and answers, and the
// browser's life.
class PageRecorder : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> created) override {
    browser = created;
    CefQuitMessageLoop();
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    closed = true;
    CefQuitMessageLoop();
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
    loadStatus = status;
    CefQuitMessageLoop();
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t code, const CefString& text,
                   const CefString&) override {
    loadError = std::to_string(code) + " " + text.ToString();
    CefQuitMessageLoop();
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_process_id_t,
                                CefRefPtr<CefProcessMessage> message) override {
    const std::string name = message->GetName().ToString();
    const std::string text = message->GetArgumentList()->GetString(0).ToString();
    if (name == "probe.report") reports.push_back(text);
    else if (name == "probe.done") done.push_back(text);
    else if (name == "probe.answer") answers.push_back(text);
    else messages.push_back({name, message->GetArgumentList()->Copy()});
    CefQuitMessageLoop();
    return true;
  }

  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  int loadStatus = 0;
  std::string loadError;
  std::vector<std::string> reports, done, answers;
  std::vector<TReceivedMessage> messages;

 private:
  IMPLEMENT_REFCOUNTING(PageRecorder);
};

WebKitHandlerPage::WebKitHandlerPage() = default;
WebKitHandlerPage::~WebKitHandlerPage() = default;

void WebKitHandlerPage::SetUp() {
  const std::filesystem::path logDir = bundle.root() / "logs";
  std::filesystem::create_directories(logDir);
  bundle.writeCfg("[Logging]\nlocation = " + logDir.string() + "\n");
  ASSERT_TRUE(CLogger::initLogging(0));
  const std::filesystem::path www = bundle.root() / "www";
  std::filesystem::create_directories(www);
  std::ofstream(www / "meeting.html") << kPage;
  ASSERT_TRUE(pages_.start(www));
  recorder_ = new PageRecorder;
  const std::string url = "http://127.0.0.1:" + std::to_string(pages_.port()) + "/meeting.html";
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), recorder_, url, CefBrowserSettings(), nullptr, nullptr));
  ASSERT_TRUE(runUntil([&] { return recorder_->loadStatus != 0 || !recorder_->loadError.empty(); }))
      << "the page did not load";
  ASSERT_EQ(recorder_->loadStatus, 200) << recorder_->loadError;
  command("useBundle", 0, 0, bundle.root().string());
}

void WebKitHandlerPage::TearDown() {
  if (recorder_ && recorder_->browser) {
    recorder_->browser->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(runUntil([&] { return recorder_->closed; }));
  }
  recorder_ = nullptr;
  pages_.stop();
  CLogger::deInitLogging();
}

void WebKitHandlerPage::waitUntilRun() {
  const std::string mark = std::to_string(++marks_);
  recorder_->browser->GetMainFrame()->ExecuteJavaScript("quenthApp.probe.done(" + mark + ");", "about:probe", 1);
  ASSERT_TRUE(runUntil([&] { return !recorder_->done.empty() && recorder_->done.back() == mark; }))
      << "the page did not run its script";
}

void WebKitHandlerPage::run(const std::string& code) {
  ASSERT_TRUE(recorder_ && recorder_->browser);
  recorder_->browser->GetMainFrame()->ExecuteJavaScript(code, "about:test", 1);
  waitUntilRun();
}

std::string WebKitHandlerPage::eval(const std::string& expression) {
  const size_t before = recorder_ ? recorder_->reports.size() : 0;
  run("(function () { var t; try { var r = (" + expression +
      "); t = typeof r + ' ' + JSON.stringify(r); } catch (e) { t = 'exception ' + e; } quenthApp.probe.report(t); })();");
  return recorder_->reports.size() > before ? recorder_->reports.back() : std::string();
}

std::string WebKitHandlerPage::command(const std::string& name, int a, int b, const std::string& text) {
  if (!recorder_ || !recorder_->browser) return {};
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("probe.command");
  message->GetArgumentList()->SetString(0, name);
  message->GetArgumentList()->SetInt(1, a);
  message->GetArgumentList()->SetInt(2, b);
  message->GetArgumentList()->SetString(3, text);
  const size_t before = recorder_->answers.size();
  recorder_->browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
  if (!runUntil([&] { return recorder_->answers.size() > before; })) {
    ADD_FAILURE() << "no answer to " << name;
    return {};
  }
  return recorder_->answers.back();
}

bool WebKitHandlerPage::waitForReports(size_t count) {
  return recorder_ && runUntil([&] { return recorder_->reports.size() >= count; });
}

std::vector<std::string> WebKitHandlerPage::reports() const { return recorder_->reports; }
void WebKitHandlerPage::clearReports() { recorder_->reports.clear(); }

std::vector<TReceivedMessage> WebKitHandlerPage::received() const { return recorder_->messages; }

std::vector<TReceivedMessage> WebKitHandlerPage::received(const std::string& name) const {
  return messagesNamed(recorder_->messages, name);
}

std::vector<std::string> WebKitHandlerPage::receivedNames() const { return messageNames(recorder_->messages); }

void WebKitHandlerPage::clearReceived() { recorder_->messages.clear(); }

std::string WebKitHandlerPage::logText() {
  // The web process's lines travel in order: once its mark is in the file, so is what came before.
  const int mark = ++marks_;
  command("logMark", mark);
  const std::filesystem::path file = bundle.root() / "logs" / "velnorquenthapp.log";
  const std::string line = "probe mark " + std::to_string(mark) + "\n";
  std::string text;
  // The logger's receiving thread writes the file: nothing here can wait on it but the file.
  const bool arrived = quenth::testpeers::PollUntil(
      [&] {
        CLogger::flushLog();
        text = TestBundle::readFile(file);
        return text.find(line) != std::string::npos;
      },
      std::chrono::milliseconds(kWaitMs));
  if (arrived) return text;
  ADD_FAILURE() << "the web process's log lines did not arrive";
  return text;
}
