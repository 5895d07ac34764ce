// Waits of the programs that drive the engine on its UI thread (the WebKit engine tests and the
// engine benchmark): the UI loop runs until a condition holds. Whatever the condition looks at
// calls CefQuitMessageLoop when it changes, so the loop looks again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "include/cef_task.h"
#include "src/task_queue.h"

namespace cef_internal {

inline constexpr int64_t kUiWaitTimeoutMs = 60000;

// Runs the UI loop until the condition holds; false when the time ran out first.
inline bool RunUntil(const std::function<bool()>& done, int64_t timeout_ms = kUiWaitTimeoutMs) {
  static int generation = 0;
  const int mine = ++generation;
  bool timed_out = false;
  CefPostDelayedTask(TID_UI, MakeTask([&timed_out, mine] {
                       if (mine != generation) return;
                       timed_out = true;
                       CefQuitMessageLoop();
                     }),
                     timeout_ms);
  while (!done() && !timed_out) CefRunMessageLoop();
  ++generation;  // the time-out of this wait no longer counts
  return done();
}

// For conditions that no event announces (the store taking the pages' cookies): the loop looks
// again every few milliseconds until the condition holds or the time-out.
inline bool RunUntilPolled(const std::function<bool()>& done, int64_t timeout_ms = kUiWaitTimeoutMs) {
  auto polling = std::make_shared<bool>(true);
  std::function<void()> look;
  look = [polling, &look] {
    if (!*polling) return;
    CefQuitMessageLoop();
    CefPostDelayedTask(TID_UI, MakeTask(look), 5);
  };
  CefPostDelayedTask(TID_UI, MakeTask(look), 5);
  const bool ok = RunUntil(done, timeout_ms);
  *polling = false;
  return ok;
}

}  // namespace cef_internal
