// A page in the engine layer's in-process engine with the meeting-connection extension (its text
// made from the handler's own function list) and a probe extension through which the page
// reports to the test, for the handler's tests.
#pragma once

#include "extensions/MeetingConnJsExtHandler.h"

#include "cef_testing/browser_opener.h"
#include "cef_testing/cef_testing.h"
#include "testpeers/waitfor.h"

#include "include/cef_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace meetingconn_test {

inline constexpr char kPageUrl[] = "http://127.0.0.1:1/meeting.html";

class RecordingHost : public IExtensionHost {
 public:
  void stopLocalMedia() override { ++stopLocalMediaCalls; }
  void getBrowserProcessParams(int& cpu, int& memory) const override {
    cpu = this->cpu;
    memory = this->memory;
  }
  void resetBrowserProcessParams() override { ++resets; }
  std::atomic<int> stopLocalMediaCalls{0};
  std::atomic<int> resets{0};
  int cpu = 0;
  int memory = 0;
};

// quenthApp.probe.report(text): what the page tells the test.
class Probe : public CJsExtHandler {
 public:
  Probe() {
    addFunction("report", [this](const JsArguments& args, CefRefPtr<CefV8Value>&) {
      std::lock_guard lock(mutex_);
      reports_.push_back(args.string(0).value_or("<not a string>"));
    });
  }
  std::vector<std::string> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;
  IMPLEMENT_REFCOUNTING(Probe);
};

// The extension's text as the handler dispatches it.
inline std::string extensionText(const CJsExtHandler& handler) {
  std::string text = "(function() {\n";
  for (const auto& name : handler.functionNames()) text += "  native function " + name + "();\n";
  return text + "})();\n";
}

class RendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  RendererApp(CefRefPtr<CMeetingConnJsExtHandler> handler, CefRefPtr<Probe> probe) : handler_(handler), probe_(probe) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override {
    CefRegisterExtension("MeetingConnection", extensionText(*handler_), handler_.get());
    CefRegisterExtension("probe", "native function report();", probe_.get());
  }

 private:
  CefRefPtr<CMeetingConnJsExtHandler> handler_;
  CefRefPtr<Probe> probe_;
  IMPLEMENT_REFCOUNTING(RendererApp);
};

inline std::string page(const std::string& script) { return "<html><script>\n" + script + "\n</script></html>"; }

}  // namespace meetingconn_test

class MeetingConnJsExtHandlerTest : public ::testing::Test {
 public:
  using RecordingHost = meetingconn_test::RecordingHost;
  using Probe = meetingconn_test::Probe;

 protected:
  void TearDown() override {
    engine.reset();
    handler = nullptr;
  }
  // Starts the engine on a page that runs `script` (quenthApp.MeetingConnection is `mc`).
  void open(const std::string& script) {
    cef_testing::InProcessOptions options;
    options.browser_app = new cef_testing::BrowserOpener(meetingconn_test::kPageUrl);
    options.renderer_app_factory = [this] { return CefRefPtr<CefApp>(new meetingconn_test::RendererApp(handler, probe)); };
    engine = std::make_unique<cef_testing::InProcessEngine>(options);
    serve(script);
    engine->RunUntilIdle();
    ASSERT_FALSE(engine->Browsers().empty());
    id = engine->Browsers().front()->GetIdentifier();
  }
  void serve(const std::string& script) {
    cef_testing::CannedResponse response;
    response.body = meetingconn_test::page("var mc = quenthApp.MeetingConnection, probe = quenthApp.probe;\n" + script);
    engine->SetResponse(meetingconn_test::kPageUrl, response);
  }
  void reload(const std::string& script) {
    serve(script);
    engine->RunOnUI([this] { engine->Browsers().front()->GetMainFrame()->LoadURL(meetingconn_test::kPageUrl); });
    engine->RunUntilIdle();
  }
  // Pumps the engine until the page has reported `count` times.
  bool waitForReports(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return quenth::testpeers::PollUntil(
        [&] {
          engine->RunUntilIdle(50);
          return probe->reports().size() >= count;
        },
        timeout, std::chrono::milliseconds(5));
  }
  bool reported(const std::string& text) const {
    const auto reports = probe->reports();
    return std::find(reports.begin(), reports.end(), text) != reports.end();
  }
  // Runs `fn` on another thread, as the library's and the decoders' threads call.
  template <typename Fn>
  static void onOtherThread(Fn fn) {
    std::thread(fn).join();
  }
  static TVideoFramePixels pixels(std::initializer_list<int> bytes) {
    auto buffer = std::make_shared<CBuffer<std::byte>>(bytes.size());
    size_t i = 0;
    for (int b : bytes) buffer->data()[i++] = static_cast<std::byte>(b);
    return buffer;
  }

  RecordingHost host;
  CefRefPtr<CMeetingConnJsExtHandler> handler{CMeetingConnJsExtHandler::createMeetingConnJsExtHandler(&host)};
  CefRefPtr<Probe> probe{new Probe};
  std::unique_ptr<cef_testing::InProcessEngine> engine;
  int id = 0;
};

