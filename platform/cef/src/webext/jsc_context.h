// The script context of a document in the web process, over JavaScriptCore's C API (it gives
// native functions their receiver and calls them about fifteen times faster than the GLib API).
// Contexts and values are used on the web process's main thread only.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_v8.h"
#include "src/task_queue.h"

namespace cef_internal {

class JscContext : public CefV8Context {
 public:
  JscContext(JSGlobalContextRef context, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
             std::shared_ptr<TaskQueue> queue);
  ~JscContext() override;

  CefRefPtr<CefTaskRunner> GetTaskRunner() override;
  bool IsValid() override;
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override;

  // The document is gone (a navigation or the page's end): values of it answer as empty ones.
  void Invalidate();
  JSGlobalContextRef js() const { return context_; }
  // Runs code in the document; an uncaught error is returned as its text.
  bool Evaluate(const std::u16string& code, const std::string& url, int line, std::string& error);

  // The live context whose global context is `context`, else nullptr.
  static CefRefPtr<JscContext> Find(JSContextRef context);
  // The innermost entered context of the thread.
  static CefRefPtr<JscContext> Current();

 private:
  JSGlobalContextRef context_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  std::shared_ptr<TaskQueue> queue_;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(JscContext);
};

// Whether the calling thread is the web process's main thread (where script values live).
bool OnScriptThread();
void MarkScriptThread();

// JavaScriptCore strings from and to the layer's.
JSStringRef MakeJsString(const CefString& text);
CefString FromJsString(JSStringRef text);
// The text of a thrown value, "TypeError: ..." for errors.
std::string ExceptionText(JSContextRef context, JSValueRef exception);

}  // namespace cef_internal
