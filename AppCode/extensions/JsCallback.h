// One page callback kept by an extension handler, and the posting of events to it: events come
// from any thread, the page is only ever called on the thread that registered the callback.
#pragma once

#include "include/cef_task.h"
#include "include/cef_v8.h"

#include <functional>
#include <mutex>
#include <string>

class TJsCallback {
 public:
  // Renderer thread: the current thread's runner, the current context and `function`.
  void registerCurrent(CefRefPtr<CefV8Value> function);
  void set(CefRefPtr<CefTaskRunner> taskRunner, CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> function);

  CefRefPtr<CefTaskRunner> taskRunner() const;
  CefRefPtr<CefV8Context> context() const;
  CefRefPtr<CefV8Value> function() const;

  // Builds the arguments on the renderer thread, inside the callback's context.
  using ArgumentBuilder = std::function<CefV8ValueList()>;
  // Posts one event. The record is read again when the task runs, so a callback registered in
  // between receives it. With `logFailures` the drops are logged with `operation` and `value`.
  // False when the event was dropped before posting.
  bool post(const std::string& operation, const std::string& value, ArgumentBuilder arguments,
            bool logFailures = true);

 private:
  mutable std::mutex mutex_;
  CefRefPtr<CefTaskRunner> taskRunner_;
  CefRefPtr<CefV8Context> context_;
  CefRefPtr<CefV8Value> function_;
};
