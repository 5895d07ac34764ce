// The exception a function call left, as CefV8Value::GetException gives it.
#pragma once

#include "include/cef_v8.h"

namespace cef_internal {

class V8ExceptionImpl : public CefV8Exception {
 public:
  explicit V8ExceptionImpl(CefString message) : message_(std::move(message)) {}
  CefString GetMessage() override { return message_; }

 private:
  CefString message_;
  IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

}  // namespace cef_internal
