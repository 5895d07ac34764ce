// Untrusted script text evaluated in a fresh context of its own: whatever it does, the process
// goes on (the heap, the run time and the stack are bounded) and nothing leaks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "include/internal/cef_string.h"
#include "src/v8_context.h"

namespace {
constexpr std::size_t kHeapBytes = 32u << 20;
constexpr int64_t kRunTimeMs = 200;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_internal;
  ScriptLimits limits;
  limits.heap_bytes = kHeapBytes;
  limits.run_time_ms = kRunTimeMs;
  std::size_t lines = 0;
  CefRefPtr<V8ContextImpl> context = new V8ContextImpl(nullptr, limits, [&lines](const ConsoleLine&) { ++lines; });
  const std::string code(reinterpret_cast<const char*>(data), size);
  context->Evaluate(Utf8ToUtf16(code), "fuzz.js", 1);
  // The values the script left behind, seen from C++.
  if (CefRefPtr<CefV8Value> global = context->GetGlobal()) {
    std::vector<CefString> keys;
    global->GetKeys(keys);
  }
  context->Invalidate();
  return 0;
}
