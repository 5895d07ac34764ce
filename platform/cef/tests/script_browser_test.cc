// Page scripts in real renderer processes, on pages that nginx serves on loopback, compared with
// what headless Chromium does with the same page: the order in which the scripts run, the
// console lines, and the uncaught error with its line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_client.h"
#include "nginx_server.h"
#include "src/task_queue.h"
#include "testpeers/runprogram.h"

namespace cef_internal {
namespace {

constexpr char kChromium[] = "/usr/bin/chromium-headless-shell";
constexpr auto kChromiumTimeout = std::chrono::seconds(120);
constexpr int kEngineTimeoutMs = 60000;

struct Line {
  std::string message;
  std::string source;
  int line;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << '"' << l.message << "\" " << l.source << ':' << l.line;
}

const std::map<std::string, std::string> kPage = {
    {"page.html",
     "<html><head><title>start</title>\n"
     "<script>var order = [\"inline 1\"];</script>\n"
     "<script src=\"lib/b.js\"></script>\n"
     "<script src=\"d.js\" defer></script>\n"
     "<script>\n"
     "order.push(\"inline 2\");\n"
     "console.log(\"log\", 1, {x: 1}, [1, 2], null);\n"
     "throw new Error(\"boom\");\n"
     "</script>\n"
     "</head><body>\n"
     "<script type=\"text/template\">order.push(\"never\");</script>\n"
     "<!-- <script>order.push(\"commented\");</script> -->\n"
     "<script>order.push(\"inline 3\");</script>\n"
     "</body></html>\n"},
    {"lib/b.js", "order.push(\"file b\");\n"},
    {"d.js",
     "order.push(\"deferred d\");\n"
     "console.warn(\"deferred\");\n"
     "document.title = order.join(\",\");\n"
     "console.log(\"done \" + order.join(\",\"));\n"},
    {"native.html",
     "<html><script>\n"
     "console.log(\"native \" + quenthApp.probe.probe() + \" \" + probe() + \" \" + typeof window.setTimeout);\n"
     "console.log(\"done\");\n"
     "</script></html>\n"},
};

struct ChromiumPage {
  std::string dom;
  std::vector<Line> console;
};

// Headless Chromium on the URL, with a profile folder of its own: the DOM after the load and
// the console lines it logs.
ChromiumPage LoadInChromium(const std::string& url) {
  char tmpl[] = "/tmp/cef_chromium_XXXXXX";
  const std::filesystem::path profile = ::mkdtemp(tmpl);
  std::vector<std::string> args = {kChromium, "--enable-logging=stderr", "--v=0", "--no-first-run",
                                   "--user-data-dir=" + profile.string(), "--dump-dom", url};
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");  // its sandbox refuses to run as root
  const auto run = quenth::testpeers::RunProgram(args, kChromiumTimeout);
  std::filesystem::remove_all(profile);
  EXPECT_FALSE(run.timed_out);
  ChromiumPage page;
  page.dom = run.output;
  // [..:INFO:CONSOLE:7] "text", source: http://... (7)   (older builds write CONSOLE(7))
  const std::regex console(R"re(:CONSOLE[:(](\d+)\)?\] "(.*)", source: (\S+) \((\d+)\))re");
  std::istringstream lines(run.errors);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (std::regex_search(text, m, console)) page.console.push_back(Line{m[2], m[3], std::stoi(m[4])});
  }
  return page;
}

class Client : public CefClient, public CefDisplayHandler, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { CefQuitMessageLoop(); }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t level, const CefString& message,
                        const CefString& source, int line) override {
    console.push_back(Line{message.ToString(), source.ToString(), line});
    levels.push_back(level);
    // The page's last line: the test has what it came for.
    if (message.ToString().rfind("done", 0) == 0) browser->GetHost()->CloseBrowser(true);
    return false;
  }
  CefRefPtr<CefBrowser> browser;
  std::vector<Line> console;
  std::vector<cef_log_severity_t> levels;
  IMPLEMENT_REFCOUNTING(Client);
};

class App : public CefApp, public CefBrowserProcessHandler {
 public:
  App(CefRefPtr<Client> client, std::string url) : client_(client), url_(std::move(url)) {}
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override {
    CefBrowserHost::CreateBrowser(CefWindowInfo(), client_, url_, CefBrowserSettings(), nullptr, nullptr);
  }

 private:
  CefRefPtr<Client> client_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(App);
};

// The browser process with the test renderer program, until the page has said "done".
std::vector<Line> LoadInEngine(const std::string& url, CefRefPtr<Client> client) {
  char arg0[] = "engine-script-test";
  char* argv[] = {arg0, nullptr};
  CefSettings settings;
  settings.browser_subprocess_path = CEF_TEST_RENDERER;
  EXPECT_TRUE(CefInitialize(CefMainArgs(1, argv), settings, new App(client, url), nullptr));
  bool timed_out = false;
  CefPostDelayedTask(TID_UI, MakeTask([&] {
                       timed_out = true;
                       CefQuitMessageLoop();
                     }),
                     kEngineTimeoutMs);
  CefRunMessageLoop();
  CefShutdown();
  EXPECT_FALSE(timed_out);
  return client->console;
}

TEST(ScriptsInABrowser, TheRendererRunsAPageAsHeadlessChromiumDoes) {
  Nginx nginx(kPage);
  ASSERT_TRUE(nginx.ready());
  const std::string url = nginx.url("/page.html");
  const std::vector<Line> expected = {
      {"log 1 [object Object] 1,2 null", url, 7},
      {"Uncaught Error: boom", url, 8},
      {"deferred", nginx.url("/d.js"), 2},
      {"done inline 1,file b,inline 2,inline 3,deferred d", nginx.url("/d.js"), 4},
  };
  ChromiumPage chromium = LoadInChromium(url);
  EXPECT_EQ(chromium.console, expected);
  EXPECT_NE(chromium.dom.find("<title>inline 1,file b,inline 2,inline 3,deferred d</title>"), std::string::npos)
      << chromium.dom;

  CefRefPtr<Client> client = new Client();
  EXPECT_EQ(LoadInEngine(url, client), expected);
  EXPECT_EQ(client->levels, (std::vector<cef_log_severity_t>{LOGSEVERITY_INFO, LOGSEVERITY_ERROR,
                                                             LOGSEVERITY_WARNING, LOGSEVERITY_INFO}));
}

TEST(ScriptsInABrowser, TheRendererBindsItsExtensionsNativeFunctions) {
  Nginx nginx(kPage);
  ASSERT_TRUE(nginx.ready());
  CefRefPtr<Client> client = new Client();
  const std::vector<Line> console = LoadInEngine(nginx.url("/native.html"), client);
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].message, "native true true function");
}

}  // namespace
}  // namespace cef_internal
