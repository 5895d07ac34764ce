#include "extensions/JsCallback.h"

#include "app_base/Logger.h"
#include "app_services/CefContextManager.h"
#include "app_services/TaskExecutor.h"

#include <fmt/format.h>

void TJsCallback::registerCurrent(CefRefPtr<CefV8Value> function) {
  set(CefTaskRunner::GetForCurrentThread(), CefV8Context::GetCurrentContext(), std::move(function));
}

void TJsCallback::set(CefRefPtr<CefTaskRunner> taskRunner, CefRefPtr<CefV8Context> context,
                      CefRefPtr<CefV8Value> function) {
  std::lock_guard lock(mutex_);
  taskRunner_ = std::move(taskRunner);
  context_ = std::move(context);
  function_ = std::move(function);
}

CefRefPtr<CefTaskRunner> TJsCallback::taskRunner() const {
  std::lock_guard lock(mutex_);
  return taskRunner_;
}

CefRefPtr<CefV8Context> TJsCallback::context() const {
  std::lock_guard lock(mutex_);
  return context_;
}

CefRefPtr<CefV8Value> TJsCallback::function() const {
  std::lock_guard lock(mutex_);
  return function_;
}

bool TJsCallback::post(const std::string& operation, const std::string& value, ArgumentBuilder arguments,
                       bool logFailures) {
  CefRefPtr<CefTaskRunner> runner = taskRunner();
  if (!runner) {
    if (logFailures) CLogger::logString(kLogError, fmt::format("{} No callback handler", operation));
    return false;
  }
  // The handler owns this record and outlives every task posted for it.
  CefRefPtr<CTaskExecutor> task(new CTaskExecutor([this, value, logFailures, arguments = std::move(arguments)] {
    CefRefPtr<CefV8Value> fn = function();
    if (!fn || !fn->IsFunction()) {
      if (logFailures) {
        CLogger::logString(kLogError, fmt::format("{} callback handler is null or not a function {}", "operator()", value));
      }
      return;
    }
    CefContextManager guard(context());
    if (!guard.entered) {
      if (logFailures) CLogger::logString(kLogError, fmt::format("{} Failed to init context manager {}", "operator()", value));
      return;
    }
    CefV8ValueList args = arguments ? arguments() : CefV8ValueList();
    fn->ExecuteFunction(nullptr, args);
  }));
  if (!runner->PostTask(task)) {
    if (logFailures) CLogger::logString(kLogError, fmt::format("{} Failed to dispatch task for {}", operation, value));
    return false;
  }
  return true;
}
