// A task that runs a function, for posting to the engine's threads from test code.
#pragma once

#include "include/cef_task.h"

#include <functional>
#include <utility>

class TestTask : public CefTask {
 public:
  explicit TestTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Execute() override { fn_(); }

 private:
  std::function<void()> fn_;
  IMPLEMENT_REFCOUNTING(TestTask);
};
