// The script context of one document in a renderer: its script heap, with the page's window on
// its global object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_v8.h"
#include "src/script_heap.h"
#include "src/task_queue.h"

namespace cef_internal {

class ScriptWindow;

// What the page's document shows its scripts.
struct DocumentInfo {
  std::string url = "about:blank";
  std::u16string title;
};

// Scripts that start after this line of their document get no further offset (see Evaluate).
inline constexpr int kMaxScriptStartLine = 1 << 20;

class V8ContextImpl : public CefV8Context {
 public:
  // Without a queue the context may be entered on any thread, and its timers never run.
  explicit V8ContextImpl(std::shared_ptr<TaskQueue> queue, const ScriptLimits& limits = ScriptLimits(),
                         ConsoleSink console = nullptr, DocumentInfo document = DocumentInfo());
  ~V8ContextImpl() override;

  CefRefPtr<CefTaskRunner> GetTaskRunner() override;
  bool IsValid() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override;
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override;

  // The frame that owns this context; not counted, the frame invalidates the context before it goes.
  void AttachTo(CefBrowser* browser, CefFrame* frame);
  // The document is gone: the context can no longer be entered, forgets its frame and ends its
  // script heap (pending timers and kept values with it).
  void Invalidate();

  // Runs a script of the document at global scope with this context entered. `start_line` is
  // the line of the document on which the code starts; an error goes to the console.
  std::optional<ScriptError> Evaluate(const std::u16string& code, const std::string& url, int start_line);
  // The heap while it is usable (on its thread, document not gone), else nullptr.
  ScriptHeap* heap() const;
  const DocumentInfo& document() const { return document_; }

 private:
  std::weak_ptr<TaskQueue> queue_;
  bool has_queue_;
  CefBrowser* browser_ = nullptr;
  CefFrame* frame_ = nullptr;
  const DocumentInfo document_;
  std::shared_ptr<ScriptHeap> heap_;
  std::unique_ptr<ScriptWindow> window_;
  CefRefPtr<CefV8Value> global_;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

// The heap of the context entered on this thread, when it is usable.
ScriptHeap* CurrentScriptHeap();

}  // namespace cef_internal
