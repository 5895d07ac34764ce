#include "src/v8_context.h"

#include <vector>

#include "src/engine_state.h"

namespace cef_internal {
namespace {
thread_local std::vector<CefRefPtr<CefV8Context>> t_entered;
}

V8ContextImpl::V8ContextImpl(std::shared_ptr<TaskQueue> queue)
    : queue_(queue), has_queue_(queue != nullptr), global_(CefV8Value::CreateObject(nullptr, nullptr)) {}

void V8ContextImpl::AttachTo(CefBrowser* browser, CefFrame* frame) {
  browser_ = browser;
  frame_ = frame;
}

CefRefPtr<CefTaskRunner> V8ContextImpl::GetTaskRunner() { return MakeTaskRunner(queue_.lock()); }

bool V8ContextImpl::IsValid() { return valid_; }

CefRefPtr<CefBrowser> V8ContextImpl::GetBrowser() { return valid_ ? browser_ : nullptr; }

CefRefPtr<CefFrame> V8ContextImpl::GetFrame() { return valid_ ? frame_ : nullptr; }

CefRefPtr<CefV8Value> V8ContextImpl::GetGlobal() { return global_; }

bool V8ContextImpl::Enter() {
  if (!valid_) return false;
  // A context belongs to its thread; a context made without a queue may be entered anywhere.
  if (has_queue_) {
    auto q = queue_.lock();
    if (!q || CurrentQueue() != q) return false;
  }
  t_entered.emplace_back(this);
  return true;
}

bool V8ContextImpl::Exit() {
  if (t_entered.empty() || t_entered.back().get() != this) return false;
  t_entered.pop_back();
  return true;
}

bool V8ContextImpl::IsSame(CefRefPtr<CefV8Context> that) { return that.get() == this; }

void V8ContextImpl::Invalidate() {
  valid_ = false;
  browser_ = nullptr;
  frame_ = nullptr;
}

}  // namespace cef_internal

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  return cef_internal::t_entered.empty() ? nullptr : cef_internal::t_entered.back();
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }

bool CefV8Context::InContext() { return !cef_internal::t_entered.empty(); }
