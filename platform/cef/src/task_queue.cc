#include "src/task_queue.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "src/engine_state.h"

namespace cef_internal {
namespace {

thread_local std::shared_ptr<TaskQueue> t_current_queue;

class FunctionTask : public CefTask {
 public:
  explicit FunctionTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Execute() override {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
  IMPLEMENT_REFCOUNTING(FunctionTask);
};

class TaskRunnerImpl : public CefTaskRunner {
 public:
  explicit TaskRunnerImpl(std::weak_ptr<TaskQueue> queue, CefThreadId id) : queue_(std::move(queue)), id_(id) {}

  bool IsSame(CefRefPtr<CefTaskRunner> that) override {
    auto* other = dynamic_cast<TaskRunnerImpl*>(that.get());
    return other && !queue_.owner_before(other->queue_) && !other->queue_.owner_before(queue_);
  }
  bool BelongsToCurrentThread() override {
    auto q = queue_.lock();
    return q && CurrentQueue() == q;
  }
  bool BelongsToThread(CefThreadId thread_id) override { return thread_id == id_ && !queue_.expired(); }
  bool PostTask(CefRefPtr<CefTask> task) override { return PostDelayedTask(std::move(task), 0); }
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) override {
    auto q = queue_.lock();
    return q && task && q->Post(std::move(task), delay_ms);
  }

 private:
  std::weak_ptr<TaskQueue> queue_;
  CefThreadId id_;
  IMPLEMENT_REFCOUNTING(TaskRunnerImpl);
};

}  // namespace

int64_t SteadyClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t FakeClock::NowMs() const {
  std::lock_guard lock(mu_);
  return now_;
}

void FakeClock::Advance(int64_t ms) {
  std::lock_guard lock(mu_);
  if (ms > 0) now_ += ms;
}

uint64_t WakeSignal::count() const {
  std::lock_guard lock(mu_);
  return count_;
}

void WakeSignal::Notify() {
  {
    std::lock_guard lock(mu_);
    ++count_;
  }
  cv_.notify_all();
}

void WakeSignal::WaitPast(uint64_t seen, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, deadline, [&] { return count_ != seen; });
}

CefRefPtr<CefTask> MakeTask(std::function<void()> fn) { return new FunctionTask(std::move(fn)); }

TaskQueue::TaskQueue(CefThreadId id, std::shared_ptr<Clock> clock, std::shared_ptr<WakeSignal> wake)
    : id_(id), clock_(std::move(clock)), wake_(std::move(wake)) {}

void TaskQueue::Wake() const {
  if (wake_) wake_->Notify();
}

TaskQueue::~TaskQueue() = default;

bool TaskQueue::Post(CefRefPtr<CefTask> task, int64_t delay_ms) {
  if (!task) return false;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    items_.push(Item{clock_->NowMs() + (delay_ms > 0 ? delay_ms + clock_->DelaySlackMs() : 0), next_seq_++,
                     std::move(task)});
  }
  cv_.notify_one();
  Wake();
  if (post_hook_) post_hook_();
  return true;
}

int64_t TaskQueue::MsUntilDue() const {
  std::lock_guard lock(mu_);
  if (items_.empty()) return -1;
  const int64_t wait = items_.top().due - clock_->NowMs();
  return wait > 0 ? wait : 0;
}

CefRefPtr<CefTask> TaskQueue::TakeDue() {
  std::lock_guard lock(mu_);
  if (items_.empty() || items_.top().due > clock_->NowMs()) return nullptr;
  CefRefPtr<CefTask> task = items_.top().task;
  items_.pop();
  return task;
}

void TaskQueue::RunTask(const CefRefPtr<CefTask>& task) {
  // An exception must not unwind through the loop of an engine thread.
  try {
    task->Execute();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine task threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "engine task threw\n");
  }
}

std::size_t TaskQueue::RunDue(std::size_t max) {
  ScopedThreadBinding bind(shared_from_this());
  std::size_t n = 0;
  while (n < max) {
    CefRefPtr<CefTask> task = TakeDue();
    if (!task) break;
    RunTask(task);
    ++n;
  }
  return n;
}

void TaskQueue::Run() {
  ScopedThreadBinding bind(shared_from_this());
  for (;;) {
    CefRefPtr<CefTask> task;
    {
      std::unique_lock lock(mu_);
      for (;;) {
        if (quit_) {
          quit_ = false;
          return;
        }
        if (!items_.empty()) {
          const int64_t wait = items_.top().due - clock_->NowMs();
          if (wait <= 0) break;
          cv_.wait_for(lock, std::chrono::milliseconds(wait));
        } else {
          cv_.wait(lock);
        }
      }
      task = items_.top().task;
      items_.pop();
    }
    RunTask(task);
  }
}

void TaskQueue::Quit() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
}

void TaskQueue::Close() {
  std::priority_queue<Item, std::vector<Item>, Later> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    std::swap(dropped, items_);
  }
  cv_.notify_all();
  // The dropped tasks are released here, outside the lock.
}

bool TaskQueue::HasDueTask() const {
  std::lock_guard lock(mu_);
  return !items_.empty() && items_.top().due <= clock_->NowMs();
}

bool TaskQueue::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

ScopedThreadBinding::ScopedThreadBinding(std::shared_ptr<TaskQueue> queue) : previous_(std::move(t_current_queue)) {
  t_current_queue = std::move(queue);
}

ScopedThreadBinding::~ScopedThreadBinding() { t_current_queue = std::move(previous_); }

std::shared_ptr<TaskQueue> CurrentQueue() { return t_current_queue; }

CefRefPtr<CefTaskRunner> MakeTaskRunner(const std::shared_ptr<TaskQueue>& queue) {
  if (!queue) return nullptr;
  return new TaskRunnerImpl(queue, queue->thread_id());
}

}  // namespace cef_internal

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() {
  return cef_internal::MakeTaskRunner(cef_internal::CurrentQueue());
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId thread_id) {
  return cef_internal::MakeTaskRunner(cef_internal::EngineState::Get().Queue(thread_id));
}

bool CefCurrentlyOn(CefThreadId thread_id) {
  auto q = cef_internal::CurrentQueue();
  return q && q->thread_id() == thread_id && cef_internal::EngineState::Get().Queue(thread_id) == q;
}

bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task) { return CefPostDelayedTask(thread_id, task, 0); }

bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms) {
  auto q = cef_internal::EngineState::Get().Queue(thread_id);
  return q && task && q->Post(std::move(task), delay_ms);
}
