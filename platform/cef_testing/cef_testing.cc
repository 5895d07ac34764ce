#include "cef_testing/cef_testing.h"

#include <mutex>

namespace cef_testing {

class EngineRecorder : public cef_test::EngineObserver {
 public:
  void OnExecuteJavaScript(const ExecutedScript& script) override {
    std::lock_guard lock(mu_);
    scripts_.push_back(script);
  }
  void OnProcessMessage(const SentMessage& message) override {
    std::lock_guard lock(mu_);
    messages_.push_back(message);
  }
  std::vector<ExecutedScript> scripts() const {
    std::lock_guard lock(mu_);
    return scripts_;
  }
  std::vector<SentMessage> messages() const {
    std::lock_guard lock(mu_);
    return messages_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    scripts_.clear();
    messages_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<ExecutedScript> scripts_;
  std::vector<SentMessage> messages_;
};

namespace {

class RecordingHandler : public CefV8Handler {
 public:
  explicit RecordingHandler(CefRefPtr<CefV8Value> result) : result_(std::move(result)) {}
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    std::lock_guard lock(mu_);
    calls_.push_back(arguments);
    retval = result_;
    return result_ != nullptr;
  }
  std::vector<CefV8ValueList> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  CefRefPtr<CefV8Value> result_;
  mutable std::mutex mu_;
  std::vector<CefV8ValueList> calls_;
  IMPLEMENT_REFCOUNTING(RecordingHandler);
};

}  // namespace

InProcessEngine::InProcessEngine(InProcessOptions options)
    : InProcessHost(std::move(options)), recorder_(std::make_shared<EngineRecorder>()) {
  SetObserver(recorder_);
}

InProcessEngine::~InProcessEngine() = default;

std::vector<ExecutedScript> InProcessEngine::ExecutedScripts() const { return recorder_->scripts(); }

std::vector<SentMessage> InProcessEngine::SentMessages() const { return recorder_->messages(); }

void InProcessEngine::ClearRecords() { recorder_->Clear(); }

RecordingFunction::RecordingFunction(const std::string& name, CefRefPtr<CefV8Value> result)
    : handler_(new RecordingHandler(result)), value_(CefV8Value::CreateFunction(name, handler_)) {}

std::vector<CefV8ValueList> RecordingFunction::calls() const {
  return static_cast<RecordingHandler*>(handler_.get())->calls();
}

}  // namespace cef_testing
