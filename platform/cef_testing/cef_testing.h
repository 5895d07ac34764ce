// Test support of the engine layer: the in-process engine with records of the scripts it was
// given and the process messages that crossed, and a function value that records its calls.
// Nothing here is used by the programs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "include/cef_v8.h"
#include "include/test/cef_in_process_host.h"

namespace cef_testing {

using cef_test::CannedResponse;
using cef_test::CreateStandaloneContext;
using cef_test::ExecutedScript;
using cef_test::InProcessOptions;
using cef_test::InvalidateContext;
using cef_test::NativeCallResult;
using cef_test::SentMessage;
using cef_test::SetLibraryLoadFails;

class EngineRecorder;

// The in-process engine (see cef_test::InProcessHost) with an observer that keeps what the
// engine reports, until ClearRecords.
class InProcessEngine : public cef_test::InProcessHost {
 public:
  explicit InProcessEngine(InProcessOptions options);
  ~InProcessEngine() override;

  // ExecuteJavaScript calls, in the order made.
  std::vector<ExecutedScript> ExecutedScripts() const;
  // Process messages both ways, in the order they crossed.
  std::vector<SentMessage> SentMessages() const;
  void ClearRecords();

 private:
  std::shared_ptr<EngineRecorder> recorder_;
};

// A function value that records its calls and returns `result` (undefined when null).
class RecordingFunction {
 public:
  explicit RecordingFunction(const std::string& name = "callback", CefRefPtr<CefV8Value> result = nullptr);
  CefRefPtr<CefV8Value> value() const { return value_; }
  // The argument lists of the calls so far.
  std::vector<CefV8ValueList> calls() const;

 private:
  CefRefPtr<CefV8Handler> handler_;
  CefRefPtr<CefV8Value> value_;
};

}  // namespace cef_testing
