// A page in the in-process engine with extensions registered from the application's script
// texts and a "probe" extension through which page scripts report: tests drive the handlers by
// real script calls and read what the scripts saw.
#pragma once

#include "testpeers/waitfor.h"

#include "include/cef_client.h"
#include "cef_testing/cef_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace extension_page {

// The script text of an extension as the application ships it.
inline std::string resourceText(const std::string& name) {
  std::ifstream in(std::string(QUENTH_APP_RESOURCES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TExtension {
  std::string name;
  std::string resource;
  CefRefPtr<CefV8Handler> handler;
};

// quenthApp.probe.report(text): what the page reports, in order.
class Probe : public CefV8Handler {
 public:
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
               CefString&) override {
    std::lock_guard lock(mutex);
    reports.push_back(arguments.empty() || !arguments[0] ? "" : arguments[0]->GetStringValue().ToString());
    return true;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(reports, {});
  }
  std::mutex mutex;
  std::vector<std::string> reports;
  IMPLEMENT_REFCOUNTING(Probe);
};

class RendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  RendererApp(std::vector<TExtension> extensions, CefRefPtr<Probe> probe)
      : extensions_(std::move(extensions)), probe_(probe) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override {
    CefRegisterExtension("probe", "native function report();", probe_.get());
    for (const auto& extension : extensions_) {
      CefRegisterExtension(extension.name, resourceText(extension.resource), extension.handler);
    }
  }

 private:
  std::vector<TExtension> extensions_;
  CefRefPtr<Probe> probe_;
  IMPLEMENT_REFCOUNTING(RendererApp);
};

class BrowserOpener : public CefApp, public CefBrowserProcessHandler {
 public:
  static constexpr const char* kUrl = "http://127.0.0.1:1/page.html";
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override {
    CefBrowserHost::CreateBrowser(CefWindowInfo(), new Client, kUrl, CefBrowserSettings(), nullptr, nullptr);
  }

 private:
  class Client : public CefClient {
    IMPLEMENT_REFCOUNTING(Client);
  };
  IMPLEMENT_REFCOUNTING(BrowserOpener);
};

// The page with its extensions; the engine runs on the test's thread.
class Page {
 public:
  explicit Page(std::vector<TExtension> extensions) {
    cef_testing::InProcessOptions options;
    options.browser_app = new BrowserOpener;
    options.renderer_app_factory = [extensions, probe = probe] {
      return CefRefPtr<CefApp>(new RendererApp(extensions, probe));
    };
    engine = std::make_unique<cef_testing::InProcessEngine>(options);
    cef_testing::CannedResponse page;
    page.body = "<html></html>";
    engine->SetResponse(BrowserOpener::kUrl, page);
    engine->RunUntilIdle();
    if (!engine->Browsers().empty()) id = engine->Browsers().front()->GetIdentifier();
  }
  ~Page() { engine.reset(); }

  // Runs a script in the page and returns what it reported.
  std::vector<std::string> run(const std::string& code) {
    engine->Browsers().front()->GetMainFrame()->ExecuteJavaScript(code, "http://127.0.0.1:1/test.js", 1);
    engine->RunUntilIdle();
    return probe->take();
  }
  // The one report of a script.
  std::string eval(const std::string& code) {
    auto reports = run(code);
    return reports.size() == 1 ? reports[0] : "<" + std::to_string(reports.size()) + " reports>";
  }
  cef_testing::NativeCallResult call(const std::string& name, const CefV8ValueList& args = {}) {
    return engine->CallNativeFunction(id, name, args);
  }
  // Pumps the page's queue, letting `step` move the world on between rounds, until `done`.
  bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return quenth::testpeers::PollUntil(
        [&] {
          if (step) step();
          engine->RunUntilIdle();
          return done();
        },
        timeout, std::chrono::milliseconds(1));
  }
  // Reports gathered by pumping, since the last take.
  std::vector<std::string> reports() { return probe->take(); }

  CefRefPtr<Probe> probe{new Probe};
  std::unique_ptr<cef_testing::InProcessEngine> engine;
  int id = 0;
};

}  // namespace extension_page
