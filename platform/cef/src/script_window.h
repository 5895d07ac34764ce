// What a page's script finds beyond the language: `window` (the global object), `console`,
// the timers on the renderer's task queue, and a `document` with its title and URL.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "include/cef_v8.h"
#include "src/script_heap.h"
#include "src/task_queue.h"

namespace cef_internal {

inline constexpr int kMaxPendingTimers = 10000;
// Timers set from timers deeper than this wait at least kMinNestedTimerDelayMs, as in a browser.
inline constexpr int kTimerNestingClamp = 5;
inline constexpr int64_t kMinNestedTimerDelayMs = 4;
inline constexpr int64_t kMaxTimerDelayMs = 0x7FFFFFFF;

class ScriptWindow {
 public:
  // `context` owns the heap and this window; timers run on `queue`.
  ScriptWindow(std::shared_ptr<ScriptHeap> heap, std::weak_ptr<TaskQueue> queue, CefV8Context* context);
  ~ScriptWindow();
  ScriptWindow(const ScriptWindow&) = delete;
  ScriptWindow& operator=(const ScriptWindow&) = delete;

  // Sets up the global object (inside a call of the heap).
  void Install(duk_context* ctx, const std::string& url, const std::u16string& title);

  // The natives of the page's window (Duktape functions).
  static int Log(duk_context* ctx);
  static int SetTimer(duk_context* ctx);
  static int ClearTimer(duk_context* ctx);

 private:
  struct Timer {
    uint32_t slot;  // [callback, arguments...]
    int64_t delay_ms;
    bool repeat;
    int nesting;
  };
  int Add(duk_context* ctx, bool repeat);
  void Post(int id, int64_t delay_ms);
  void Fire(int id);
  void Cancel(int id);

  const std::shared_ptr<ScriptHeap> heap_;
  const std::weak_ptr<TaskQueue> queue_;
  CefV8Context* const context_;
  std::string url_;
  std::map<int, Timer> timers_;
  int next_id_ = 1;
  int firing_nesting_ = 0;  // the nesting of the timer running now, 0 outside timers
};

}  // namespace cef_internal
