// A meeting page in the engine layer's in-process engine with the extensions under test
// registered from their real script texts, and a "probe" extension through which page scripts
// report what the natives returned. The browser side records the process messages it receives;
// the log goes to a file of a throw-away bundle.
#pragma once

#include "ReceivedMessages.h"
#include "app_base/testing/TestBundle.h"

#include "cef_testing/cef_testing.h"
#include "include/cef_client.h"
#include "include/cef_v8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One extension as the application registers it: name, script resource, handler.
struct TExtensionUnderTest {
  std::string name;
  std::string resource;
  CefRefPtr<CefV8Handler> handler;
};

// The probe extension's handler: keeps the strings that page scripts report.
class PageProbe : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;
  std::vector<std::string> reports;

 private:
  IMPLEMENT_REFCOUNTING(PageProbe);
};

// The browser's client: keeps the process messages the browser process receives.
class RecordingBrowserClient : public CefClient {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_process_id_t source,
                                CefRefPtr<CefProcessMessage> message) override;
  std::vector<TReceivedMessage> messages;

 private:
  IMPLEMENT_REFCOUNTING(RecordingBrowserClient);
};

class HandlerPage : public ::testing::Test {
 public:
  static constexpr const char* kPageUrl = "http://127.0.0.1:1/meeting.html";
  // A script text of the application's resources.
  static std::string resourceText(const std::string& name);

 protected:

  void SetUp() override;
  void TearDown() override;

  // Starts the engine with a page of `body` and the extensions.
  void start(std::vector<TExtensionUnderTest> extensions, const std::string& body = "<html></html>");
  // Runs `expression` in the page and returns what it gave as "<typeof> <JSON>", e.g.
  // "boolean true", "undefined undefined", "object {\"cx\":0}"; empty when it reported nothing.
  std::string eval(const std::string& expression);
  // Runs page script code in the page's document and pumps the engine.
  void run(const std::string& code);
  // What the probe got so far, in order (page code may call quenthApp.probe.report itself).
  std::vector<std::string> reports() const;
  void clearReports();

  std::vector<TReceivedMessage> received() const;
  std::vector<TReceivedMessage> received(const std::string& name) const;
  std::vector<std::string> receivedNames() const;
  void clearReceived();

  // The log so far.
  std::string logText() const;
  // The names a script text declares "native function NAME(".
  static std::vector<std::string> declaredNatives(const std::string& code);

  TestBundle bundle;
  std::unique_ptr<cef_testing::InProcessEngine> engine;
  int browserId = 0;

 private:
  CefRefPtr<PageProbe> probe_;
  CefRefPtr<RecordingBrowserClient> client_;
  std::vector<TExtensionUnderTest> extensions_;
};
