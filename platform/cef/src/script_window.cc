#include "src/script_window.h"

#include <cmath>

#include "duktape.h"
#include "include/internal/cef_string.h"
#include "src/script_string.h"

namespace cef_internal {
namespace {

// Magic numbers of the console natives: the level they log at.
struct ConsoleMethod {
  const char* name;
  cef_log_severity_t level;
};
constexpr ConsoleMethod kConsoleMethods[] = {
    {"log", LOGSEVERITY_INFO},   {"info", LOGSEVERITY_INFO},   {"debug", LOGSEVERITY_DEBUG},
    {"warn", LOGSEVERITY_WARNING}, {"error", LOGSEVERITY_ERROR},
};
constexpr int kRepeatMagic = 1;

constexpr char kDocumentLookups[] =
    "function (d) {"
    "  function none() { return null; }"
    "  function empty() { return []; }"
    "  d.getElementById = none; d.querySelector = none;"
    "  d.getElementsByName = empty; d.getElementsByTagName = empty; d.getElementsByClassName = empty;"
    "  d.querySelectorAll = empty;"
    "  d.exitFullscreen = function () {};"
    "}";

std::string StringAt(duk_context* ctx, duk_idx_t index) {
  duk_size_t length = 0;
  const char* text = duk_get_lstring(ctx, index, &length);
  return text ? Utf16ToUtf8(ScriptToUtf16(std::string_view(text, length))) : std::string();
}

void DefineFixed(duk_context* ctx, duk_idx_t object, const char* name) {
  // value on the stack top; the page can read it, not replace or delete it
  duk_push_string(ctx, name);
  duk_insert(ctx, -2);
  duk_def_prop(ctx, object, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WEC | DUK_DEFPROP_ENUMERABLE);
}

void PushText(duk_context* ctx, const std::u16string& text) {
  const std::string bytes = Utf16ToScript(text);
  duk_push_lstring(ctx, bytes.data(), bytes.size());
}

// The script line and file that called the running native function.
void CallerPosition(duk_context* ctx, std::string& source, int& line) {
  duk_inspect_callstack_entry(ctx, -2);
  if (duk_is_object(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "lineNumber");
    line = duk_get_int(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, "function");
    duk_get_prop_string(ctx, -1, "fileName");
    if (duk_is_string(ctx, -1)) source = StringAt(ctx, -1);
    duk_pop_2(ctx);
  }
  duk_pop(ctx);
}

}  // namespace

ScriptWindow::ScriptWindow(std::shared_ptr<ScriptHeap> heap, std::weak_ptr<TaskQueue> queue, CefV8Context* context)
    : heap_(std::move(heap)), queue_(std::move(queue)), context_(context) {
  heap_->set_window(this);
}

ScriptWindow::~ScriptWindow() {
  if (heap_->window() == this) heap_->set_window(nullptr);
  // The timers' callbacks are kept in the heap, which is closed or closes with its context.
}

void ScriptWindow::Install(duk_context* ctx, const std::string& url, const std::u16string& title) {
  url_ = url;
  duk_push_global_object(ctx);
  const duk_idx_t global = duk_get_top_index(ctx);
  // Duktape's own object would let a page reach the engine's hooks.
  duk_del_prop_string(ctx, global, "Duktape");

  duk_dup(ctx, global);
  DefineFixed(ctx, global, "window");

  duk_push_object(ctx);
  for (const ConsoleMethod& method : kConsoleMethods) {
    duk_push_c_function(ctx, &ScriptWindow::Log, DUK_VARARGS);
    duk_set_magic(ctx, -1, method.level);
    duk_put_prop_string(ctx, -2, method.name);
  }
  duk_put_prop_string(ctx, global, "console");

  struct TimerFunction {
    const char* name;
    duk_c_function function;
    int magic;
  };
  const TimerFunction timers[] = {{"setTimeout", &ScriptWindow::SetTimer, 0},
                                  {"setInterval", &ScriptWindow::SetTimer, kRepeatMagic},
                                  {"clearTimeout", &ScriptWindow::ClearTimer, 0},
                                  {"clearInterval", &ScriptWindow::ClearTimer, 0}};
  for (const TimerFunction& timer : timers) {
    duk_push_c_function(ctx, timer.function, DUK_VARARGS);
    duk_set_magic(ctx, -1, timer.magic);
    duk_put_prop_string(ctx, global, timer.name);
  }

  duk_push_object(ctx);
  PushText(ctx, title);
  duk_put_prop_string(ctx, -2, "title");
  PushText(ctx, CefString(url).ToString16());
  duk_put_prop_string(ctx, -2, "URL");
  // There is no element tree: a script that looks for elements finds none.
  duk_push_string(ctx, kDocumentLookups);
  duk_push_string(ctx, "document");
  duk_compile(ctx, DUK_COMPILE_FUNCTION);
  duk_dup(ctx, -2);
  duk_call(ctx, 1);
  duk_pop(ctx);
  DefineFixed(ctx, global, "document");
  duk_pop(ctx);
}

int ScriptWindow::Log(duk_context* ctx) {
  ScriptHeap* heap = ScriptHeap::From(ctx);
  ConsoleLine line;
  line.level = static_cast<cef_log_severity_t>(duk_get_current_magic(ctx));
  const duk_idx_t argc = duk_get_top(ctx);
  std::string text;
  for (duk_idx_t i = 0; i < argc; ++i) {
    if (i) text += ' ';
    duk_dup(ctx, i);
    text += Utf16ToUtf8(ScriptToUtf16(duk_safe_to_string(ctx, -1)));
    duk_pop(ctx);
  }
  line.message = std::move(text);
  CallerPosition(ctx, line.source, line.line);
  heap->Console(line);
  return 0;
}

int ScriptWindow::SetTimer(duk_context* ctx) {
  ScriptWindow* window = ScriptHeap::From(ctx)->window();
  if (!window) return DUK_RET_ERROR;
  duk_push_int(ctx, window->Add(ctx, duk_get_current_magic(ctx) == kRepeatMagic));
  return 1;
}

int ScriptWindow::ClearTimer(duk_context* ctx) {
  ScriptWindow* window = ScriptHeap::From(ctx)->window();
  if (window && duk_is_number(ctx, 0)) window->Cancel(duk_get_int(ctx, 0));
  return 0;
}

int ScriptWindow::Add(duk_context* ctx, bool repeat) {
  if (static_cast<int>(timers_.size()) >= kMaxPendingTimers) {
    return duk_range_error(ctx, "too many timers (%d pending)", kMaxPendingTimers);
  }
  const duk_idx_t argc = duk_get_top(ctx);
  double delay = argc > 1 ? duk_to_number(ctx, 1) : 0;
  if (!std::isfinite(delay) || delay < 0) delay = 0;
  if (delay > static_cast<double>(kMaxTimerDelayMs)) delay = static_cast<double>(kMaxTimerDelayMs);
  // [callback, arguments after the delay...]
  duk_push_array(ctx);
  duk_dup(ctx, 0);
  duk_put_prop_index(ctx, -2, 0);
  for (duk_idx_t i = 2; i < argc; ++i) {
    duk_dup(ctx, i);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i - 1));
  }
  const int id = next_id_++;
  if (next_id_ <= 0) next_id_ = 1;
  timers_[id] = Timer{heap_->Keep(ctx, -1), static_cast<int64_t>(delay), repeat, firing_nesting_ + 1};
  duk_pop(ctx);
  Post(id, static_cast<int64_t>(delay));
  return id;
}

void ScriptWindow::Post(int id, int64_t delay_ms) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  if (it->second.nesting > kTimerNestingClamp && delay_ms < kMinNestedTimerDelayMs) delay_ms = kMinNestedTimerDelayMs;
  std::shared_ptr<TaskQueue> queue = queue_.lock();
  if (!queue) return;
  std::weak_ptr<ScriptHeap> weak = heap_;
  queue->PostFn(
      [weak, id] {
        std::shared_ptr<ScriptHeap> heap = weak.lock();
        if (!heap || !heap->usable() || !heap->window()) return;  // the document has gone
        heap->window()->Fire(id);
      },
      delay_ms);
}

void ScriptWindow::Fire(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  const Timer timer = it->second;
  CefRefPtr<CefV8Context> context(context_);
  const bool entered = context->Enter();
  const int outer_nesting = firing_nesting_;
  firing_nesting_ = timer.nesting;
  heap_->Call(
      [&](duk_context* ctx) {
        heap_->PushKept(ctx, timer.slot);
        const duk_idx_t call = duk_get_top_index(ctx);
        const duk_size_t count = duk_get_length(ctx, call);
        duk_get_prop_index(ctx, call, 0);
        if (duk_is_callable(ctx, -1)) {
          duk_require_stack(ctx, static_cast<duk_idx_t>(count) + 1);
          duk_push_undefined(ctx);
          for (duk_size_t i = 1; i < count; ++i) duk_get_prop_index(ctx, call, static_cast<duk_uarridx_t>(i));
          duk_call_method(ctx, static_cast<duk_idx_t>(count - 1));
        } else {
          // A string is code, run as a page script.
          duk_to_string(ctx, -1);
          duk_push_string(ctx, url_.c_str());
          duk_compile(ctx, 0);
          duk_call(ctx, 0);
        }
      },
      /*report=*/true, url_);
  firing_nesting_ = outer_nesting;
  if (entered) context->Exit();
  it = timers_.find(id);
  if (it == timers_.end()) return;  // cleared while it ran
  if (timer.repeat) {
    it->second.nesting = timer.nesting + 1;
    Post(id, timer.delay_ms);
  } else {
    Cancel(id);
  }
}

void ScriptWindow::Cancel(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  heap_->Release(it->second.slot);
  timers_.erase(it);
}

}  // namespace cef_internal
