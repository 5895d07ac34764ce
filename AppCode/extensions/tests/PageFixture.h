// The extension handlers under real page scripts: the in-process engine with one renderer whose
// application registers the extensions a test names, with their script texts from the
// application's resources, and a "probe" extension through which page scripts report results.
// Each test has a bundle, a home and a log file of its own.
#pragma once

#include "extensions/JsExtHandler.h"

#include "app_base/testing/TestBundle.h"

#include "cef_testing/cef_testing.h"
#include "include/cef_client.h"
#include "include/cef_render_process_handler.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pagetest {

// The text of an application resource, e.g. "cameraMgr.js".
std::string resourceText(const std::string& name);
// A JSON value written as text.
Json::Value jsonOf(const std::string& text);
// The native functions that a script text declares.
std::set<std::string> declaredNatives(const std::string& code);

struct TExtension {
  std::string name;
  std::string code;  // e.g. resourceText("cameraMgr.js")
  CefRefPtr<CJsExtHandler> handler;
};

// Page scripts call report(value): each value arrives here as its JSON text.
class CProbe : public CJsExtHandler {
 public:
  CProbe();
  std::vector<Json::Value> reports() const;
  size_t count() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Json::Value> reports_;
  IMPLEMENT_REFCOUNTING(CProbe);
};

class PageFixture : public ::testing::Test {
 protected:
  // Starts the log and the engine with the extensions, in order, and a loaded empty page.
  void startPage(std::vector<TExtension> extensions);
  void TearDown() override;
  // Lines for quenth.cfg beside the log's location.
  virtual std::string extraCfg() const { return ""; }
  // The log written so far.
  std::string logText() const;

  // Runs script text in the page (on the renderer thread) and the tasks it posts.
  void run(const std::string& code);
  // The value of one script expression, reported through the probe (null for undefined).
  Json::Value eval(const std::string& expression);
  // Pumps the engine until `done` holds, or the time-out passes.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  cef_testing::NativeCallResult call(const std::string& name, const CefV8ValueList& args = {});

  TestBundle bundle;
  CefRefPtr<CProbe> probe{new CProbe};
  std::unique_ptr<cef_testing::InProcessEngine> engine;
  int browserId = 0;
};

}  // namespace pagetest
