// An engine task that carries a function to the thread of the runner it is posted to.
#pragma once

#include "include/cef_task.h"

#include <functional>
#include <type_traits>
#include <utility>

class CTaskExecutor : public CefTask {
 public:
  CTaskExecutor() = default;
  template <typename Callable,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, CTaskExecutor>>>
  explicit CTaskExecutor(Callable&& callable) : function_(std::forward<Callable>(callable)) {}

  void Execute() override {
    if (function_) function_();
  }

 private:
  std::function<void()> function_;
  IMPLEMENT_REFCOUNTING(CTaskExecutor);
};
