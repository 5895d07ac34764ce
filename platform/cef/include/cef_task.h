// Tasks and the task queues of the engine's named threads.
#pragma once

#include <cstdint>

#include "include/cef_base.h"

class CefTask : public virtual CefBaseRefCounted {
 public:
  // Called once, on the thread of the runner the task was posted to.
  virtual void Execute() = 0;
};

class CefTaskRunner : public virtual CefBaseRefCounted {
 public:
  // nullptr when the calling thread has no task queue.
  static CefRefPtr<CefTaskRunner> GetForCurrentThread();
  // nullptr when this process does not run that thread.
  static CefRefPtr<CefTaskRunner> GetForThread(CefThreadId thread_id);

  virtual bool IsSame(CefRefPtr<CefTaskRunner> that) = 0;
  virtual bool BelongsToCurrentThread() = 0;
  virtual bool BelongsToThread(CefThreadId thread_id) = 0;
  // False when the queue no longer accepts tasks (its thread has ended).
  virtual bool PostTask(CefRefPtr<CefTask> task) = 0;
  virtual bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) = 0;
};

bool CefCurrentlyOn(CefThreadId thread_id);
bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms);
