// The script context of one document in a renderer.
#pragma once

#include <memory>

#include "include/cef_browser.h"
#include "include/cef_v8.h"
#include "src/task_queue.h"

namespace cef_internal {

class V8ContextImpl : public CefV8Context {
 public:
  // Without a queue the context may be entered on any thread.
  explicit V8ContextImpl(std::shared_ptr<TaskQueue> queue);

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
  // The document is gone: the context can no longer be entered and forgets its frame.
  void Invalidate();

 private:
  std::weak_ptr<TaskQueue> queue_;
  bool has_queue_;
  CefBrowser* browser_ = nullptr;
  CefFrame* frame_ = nullptr;
  CefRefPtr<CefV8Value> global_;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

}  // namespace cef_internal
