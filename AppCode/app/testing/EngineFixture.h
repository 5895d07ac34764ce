// The application in the layer's in-process engine: the browser side and a renderer side for each
// browser run in the test's process on queues the test pumps. The start page is a canned answer.
#pragma once

#include "testpeers/waitfor.h"
#include "app_base/testing/TestBundle.h"

#include "app/MacQuenthApp.h"
#include "app/QuenthBrowserClient.h"
#include "app_base/Logger.h"
#include "app_base/StringUtils.h"
#include "app_services/CefHelper.h"
#include "mac/NSWorkspace.h"

#include "cef_testing/cef_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline cef_testing::CannedResponse cannedPage(int status = 200, const std::string& body = "<html></html>") {
  cef_testing::CannedResponse response;
  response.status = status;
  response.body = body;
  return response;
}

class RecordingWorkspace : public NSWorkspace {
 public:
  bool openURL(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

class EngineFixture : public ::testing::Test {
 protected:
  static constexpr unsigned short kPort = 8123;

  void SetUp() override {
    NSWorkspace::setSharedWorkspaceForTesting(&workspace);
    CefHelper::setBaseHttpPort(kPort);
    logDir = bundle.root() / "logs";
    std::filesystem::create_directories(logDir);
    bundle.writeCfg("[Logging]\nlocation = " + logDir.string() + "\nLogLevel = Debug\n" + extraCfg());
  }
  void TearDown() override {
    engine.reset();
    browserApp = nullptr;
    NSWorkspace::setSharedWorkspaceForTesting(nullptr);
  }
  virtual std::string extraCfg() const { return ""; }

  // Starts the engine and runs until the start page has loaded.
  void start() {
    cef_testing::InProcessOptions options;
    browserApp = CQuenthApp::createQuenthApp(kProcessTypeBrowser);
    options.browser_app = browserApp.get();
    options.renderer_app_factory = [] { return CefRefPtr<CefApp>(CQuenthApp::createQuenthApp(kProcessTypeRenderer)); };
    options.argv = {"cefquenth"};
    engine = std::make_unique<cef_testing::InProcessEngine>(options);
    engine->SetResponse(startUrl(), cannedPage(200, "<html>start</html>"));
    engine->RunUntilIdle();
  }

  static std::string startUrl() { return "http://127.0.0.1:8123/index.html"; }
  CefRefPtr<CQuenthBrowserClient> client() const { return browserApp->browserClient(); }
  CefRefPtr<CefBrowser> mainBrowser() const {
    auto browsers = engine->Browsers();
    return browsers.empty() ? nullptr : browsers.front();
  }
  MacQuenthApp* rendererApp(int browserId) const {
    return static_cast<MacQuenthApp*>(static_cast<CQuenthApp*>(engine->RendererApp(browserId).get()));
  }
  // Loads a URL into the main frame and pumps.
  void load(const std::string& url, cef_testing::CannedResponse response = cannedPage()) {
    engine->SetResponse(url, response);
    engine->RunOnUI([this, url] { mainBrowser()->GetMainFrame()->LoadURL(url); });
    engine->RunUntilIdle();
  }
  std::vector<cef_testing::SentMessage> sentNamed(const std::string& name) const {
    std::vector<cef_testing::SentMessage> out;
    for (const auto& m : engine->SentMessages()) {
      if (m.name == name) out.push_back(m);
    }
    return out;
  }
  // Delivers a renderer message to the browser client on the UI thread; with `pump`, runs what it
  // posted too. The client's answer.
  bool sendToBrowser(const std::string& name, const std::function<void(CefRefPtr<CefListValue>)>& fill = {},
                     bool pump = true) {
    auto message = CefProcessMessage::Create(name);
    if (fill) fill(message->GetArgumentList());
    bool handled = false;
    engine->RunOnUI([&] {
      handled = client()->OnProcessMessageReceived(mainBrowser(), mainBrowser()->GetMainFrame(), PID_RENDERER, message);
    });
    if (pump) engine->RunUntilIdle();
    return handled;
  }
  // Pumps the engine until `done` holds (work of other threads, such as requests, arrives in
  // between), or the time-out passes.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return quenth::testpeers::PollUntil(
        [&] {
          if (done()) return true;
          engine->RunUntilIdle(50);
          return done();
        },
        timeout, std::chrono::milliseconds(5));
  }
  bool ranScript(const std::string& code) const {
    for (const auto& s : engine->ExecutedScripts()) {
      if (s.code == code) return true;
    }
    return false;
  }
  std::string logText() const { return TestBundle::readFile(logDir / "velnorquenthapp.log"); }

  TestBundle bundle;
  std::filesystem::path logDir;
  RecordingWorkspace workspace;
  CefRefPtr<CQuenthApp> browserApp;
  std::unique_ptr<cef_testing::InProcessEngine> engine;
};
