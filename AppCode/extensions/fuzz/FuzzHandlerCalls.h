// The handler fuzzers' main loop: calls of the handler's functions, chosen by the input, each
// with up to `maxArguments` values that `value(in, 0)` reads.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzReader.h"
#include "extensions/JsExtHandler.h"

template <typename ReadValue>
void callHandlerFunctions(FuzzReader& in, CJsExtHandler* handler, size_t maxArguments, ReadValue value) {
  const std::vector<std::string> names = handler->functionNames();
  while (!in.done()) {
    const std::string name = names[in.byte() % names.size()];
    CefV8ValueList arguments;
    size_t count = in.byte() % (maxArguments + 1);
    while (count-- > 0) arguments.push_back(value(in, 0));
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    handler->Execute(name, nullptr, arguments, retval, exception);
    if (!exception.empty()) std::abort();  // no handler raises an exception
  }
}
