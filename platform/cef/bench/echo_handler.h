// The native function of the benchmarks' extension calls: gives back its number plus one, so that
// a loop of calls proves every call came back.
#pragma once

#include "include/cef_v8.h"

namespace cefbench {

class EchoHandler : public CefV8Handler {
 public:
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    retval = CefV8Value::CreateInt(arguments.empty() ? 0 : arguments[0]->GetIntValue() + 1);
    return true;
  }
  IMPLEMENT_REFCOUNTING(EchoHandler);
};

}  // namespace cefbench
