// Hands captured frames from a capture thread to the page, paced by the page: a frame is posted
// to the renderer thread and the capture thread waits until the page has taken it, or until the
// wait is cancelled (capture stopping or pausing). At most one frame is on its way at a time;
// a frame that finds one still pending, a cancelled delivery, a failed post or a gone context is
// dropped and counted, so that every produced frame ends up either delivered or dropped.
//
// Threads: `deliver` on a capture thread, `setPage` on the renderer thread, `cancel`/`resume` on
// any thread. One lock guards everything; it is never held while posting or calling the page.
#pragma once

#include "include/cef_task.h"
#include "include/cef_v8.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct TDeliveryCounts {
  uint64_t produced = 0;
  uint64_t delivered = 0;
  uint64_t dropped = 0;
  bool operator==(const TDeliveryCounts&) const = default;
};

class CPacedFrameDelivery : public std::enable_shared_from_this<CPacedFrameDelivery> {
 public:
  // Runs on the renderer thread inside the page's context; true when the page was called.
  using PageCall = std::function<bool()>;

  // Where and in which context frames are handed to the page (renderer thread).
  void setPage(CefRefPtr<CefTaskRunner> taskRunner, CefRefPtr<CefV8Context> context);
  CefRefPtr<CefTaskRunner> taskRunner() const;
  CefRefPtr<CefV8Context> context() const;

  // Capture thread. Posts `call` and, with `wait`, blocks until it has run or the delivery is
  // cancelled. False when the frame was dropped before it was posted.
  bool deliver(const std::string& operation, PageCall call, bool wait = true);
  // Releases a waiting capture thread; frames are dropped until `resume`.
  void cancel();
  void resume();
  bool cancelled() const;
  TDeliveryCounts counts() const;

 private:
  class CCompletion;
  void finish(bool delivered);

  mutable std::mutex mutex_;
  std::condition_variable signal_;
  CefRefPtr<CefTaskRunner> taskRunner_;
  CefRefPtr<CefV8Context> context_;
  bool pending_ = false;
  bool cancelled_ = false;
  TDeliveryCounts counts_;
};
