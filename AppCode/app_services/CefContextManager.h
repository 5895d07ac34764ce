// Scope guard that enters a script context and leaves it again at the end of the scope.
#pragma once

#include "include/cef_v8.h"

class CefContextManager {
 public:
  explicit CefContextManager(CefRefPtr<CefV8Context> context) : context_(std::move(context)) {
    if (context_) entered = context_->Enter();
  }
  ~CefContextManager() {
    if (entered) context_->Exit();
  }
  CefContextManager(const CefContextManager&) = delete;
  CefContextManager& operator=(const CefContextManager&) = delete;

  // Callers test this before they touch script values.
  bool entered = false;

 private:
  CefRefPtr<CefV8Context> context_;
};
