#include "src/v8_context.h"

#include <algorithm>
#include <vector>

#include "duktape.h"
#include "src/engine_state.h"
#include "src/script_string.h"
#include "src/script_value.h"
#include "src/script_window.h"

namespace cef_internal {
namespace {
thread_local std::vector<CefRefPtr<CefV8Context>> t_entered;
}

V8ContextImpl::V8ContextImpl(std::shared_ptr<TaskQueue> queue, const ScriptLimits& limits, ConsoleSink console,
                             DocumentInfo document)
    : queue_(queue), has_queue_(queue != nullptr), document_(std::move(document)) {
  heap_ = ScriptHeap::Create(limits, std::move(console));
  if (!heap_) {
    // No script heap within the limits: the context still exists, with an inert global.
    global_ = CefV8Value::CreateObject(nullptr, nullptr);
    return;
  }
  heap_->set_context(this);
  window_ = std::make_unique<ScriptWindow>(heap_, queue_, this);
  heap_->Call([&](duk_context* ctx) {
    RememberBuiltins(ctx);
    window_->Install(ctx, document_.url, document_.title);
  });
}

V8ContextImpl::~V8ContextImpl() { Invalidate(); }

void V8ContextImpl::AttachTo(CefBrowser* browser, CefFrame* frame) {
  browser_ = browser;
  frame_ = frame;
}

CefRefPtr<CefTaskRunner> V8ContextImpl::GetTaskRunner() { return MakeTaskRunner(queue_.lock()); }

bool V8ContextImpl::IsValid() { return valid_; }

CefRefPtr<CefBrowser> V8ContextImpl::GetBrowser() { return valid_ ? browser_ : nullptr; }

CefRefPtr<CefFrame> V8ContextImpl::GetFrame() { return valid_ ? frame_ : nullptr; }

CefRefPtr<CefV8Value> V8ContextImpl::GetGlobal() {
  if (global_ || !valid_) return global_;
  if (ScriptHeap* heap = this->heap()) {
    heap->Call([&](duk_context* ctx) {
      duk_push_global_object(ctx);
      global_ = ValueAt(*heap, ctx, -1);
    });
  }
  return global_;
}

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
  global_ = nullptr;
  if (heap_) heap_->Close();
}

ScriptHeap* V8ContextImpl::heap() const { return valid_ && heap_ && heap_->usable() ? heap_.get() : nullptr; }

std::optional<ScriptError> V8ContextImpl::Evaluate(const std::u16string& code, const std::string& url,
                                                   int start_line) {
  ScriptHeap* heap = this->heap();
  if (!heap) return ScriptError{"Error: the page's script context is gone", url, 0};
  const bool entered = Enter();
  // Duktape counts lines from 1: blank lines in front put the code on its line of the document.
  const int offset = start_line > 1 ? std::min(start_line, kMaxScriptStartLine) - 1 : 0;
  std::string source(static_cast<std::size_t>(offset), '\n');
  source += Utf16ToScript(code);
  std::optional<ScriptError> error = heap->Call(
      [&](duk_context* ctx) {
        duk_push_lstring(ctx, source.data(), source.size());
        duk_push_lstring(ctx, url.data(), url.size());
        duk_compile(ctx, 0);
        duk_call(ctx, 0);
      },
      /*report=*/true, url);
  if (entered) Exit();
  return error;
}

ScriptHeap* CurrentScriptHeap() {
  if (t_entered.empty()) return nullptr;
  auto* context = dynamic_cast<V8ContextImpl*>(t_entered.back().get());
  return context ? context->heap() : nullptr;
}

}  // namespace cef_internal

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  return cef_internal::t_entered.empty() ? nullptr : cef_internal::t_entered.back();
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }

bool CefV8Context::InContext() { return !cef_internal::t_entered.empty(); }
