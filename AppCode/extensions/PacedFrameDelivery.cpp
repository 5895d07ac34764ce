#include "extensions/PacedFrameDelivery.h"

#include "app_base/Logger.h"
#include "app_services/CefContextManager.h"
#include "app_services/TaskExecutor.h"

#include <fmt/format.h>

// Ends one delivery exactly once: when the posted task has run, or when the task is destroyed
// without running (a refused post, a queue that went away), so that the capture thread is never
// left waiting for a task that will not come. Armed only once the frame is pending.
class CPacedFrameDelivery::CCompletion {
 public:
  ~CCompletion() {
    if (owner_) owner_->finish(false);
  }
  void arm(std::shared_ptr<CPacedFrameDelivery> owner) { owner_ = std::move(owner); }
  void finish(bool delivered) {
    if (auto owner = std::move(owner_)) owner->finish(delivered);
  }

 private:
  std::shared_ptr<CPacedFrameDelivery> owner_;
};

void CPacedFrameDelivery::setPage(CefRefPtr<CefTaskRunner> taskRunner, CefRefPtr<CefV8Context> context) {
  std::lock_guard lock(mutex_);
  taskRunner_ = std::move(taskRunner);
  context_ = std::move(context);
}

CefRefPtr<CefTaskRunner> CPacedFrameDelivery::taskRunner() const {
  std::lock_guard lock(mutex_);
  return taskRunner_;
}

CefRefPtr<CefV8Context> CPacedFrameDelivery::context() const {
  std::lock_guard lock(mutex_);
  return context_;
}

bool CPacedFrameDelivery::deliver(const std::string& operation, PageCall call, bool wait) {
  // Made before anything changes, so that a failed allocation leaves no frame pending.
  auto completion = std::make_shared<CCompletion>();
  CefRefPtr<CTaskExecutor> task(new CTaskExecutor([this, completion, call = std::move(call)] {
    bool delivered = false;
    CefContextManager guard(context());
    if (guard.entered) delivered = call();
    completion->finish(delivered);
  }));
  CefRefPtr<CefTaskRunner> runner;
  {
    std::lock_guard lock(mutex_);
    ++counts_.produced;
    if (cancelled_ || pending_ || !taskRunner_) {
      ++counts_.dropped;
      return false;
    }
    pending_ = true;
    runner = taskRunner_;
  }
  completion->arm(shared_from_this());
  completion.reset();  // the task holds the only reference now
  if (!runner->PostTask(task)) {
    task = nullptr;  // ends the delivery as dropped
    CLogger::logString(kLogError, fmt::format("{} Failed to dispatch task for {}", operation, "frame"));
    return false;
  }
  task = nullptr;
  if (!wait) return true;
  std::unique_lock lock(mutex_);
  signal_.wait(lock, [this] { return cancelled_ || !pending_; });
  return true;
}

void CPacedFrameDelivery::finish(bool delivered) {
  {
    std::lock_guard lock(mutex_);
    pending_ = false;
    ++(delivered ? counts_.delivered : counts_.dropped);
  }
  signal_.notify_all();
}

void CPacedFrameDelivery::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  signal_.notify_all();
}

void CPacedFrameDelivery::resume() {
  std::lock_guard lock(mutex_);
  cancelled_ = false;
}

bool CPacedFrameDelivery::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

TDeliveryCounts CPacedFrameDelivery::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}
