// One extension call from script (into the handler and back with its result), and a page
// callback called from C++ with a 1 MB array buffer, as the media handlers deliver frames.
// Each prints its time per call ("per_call", in seconds).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "echo_handler.h"
#include "include/cef_v8.h"
#include "src/v8_context.h"

namespace {

constexpr int kCallsPerRun = 1000;
constexpr std::size_t kBufferBytes = 1 << 20;

struct Page {
  Page() {
    context = new cef_internal::V8ContextImpl(nullptr);
    context->Enter();
    context->GetGlobal()->SetValue("echo", CefV8Value::CreateFunction("echo", new cefbench::EchoHandler()),
                                   V8_PROPERTY_ATTRIBUTE_NONE);
  }
  ~Page() {
    context->Exit();
    context->Invalidate();
  }
  void Run(const std::string& code) { context->Evaluate(CefString(code).ToString16(), "bench.js", 1); }
  CefRefPtr<cef_internal::V8ContextImpl> context;
};

void ExtensionCall(benchmark::State& state) {
  Page page;
  page.Run("function calls(n) { var x = 0; for (var i = 0; i < n; ++i) x = echo(x); return x; }");
  CefRefPtr<CefV8Value> calls = page.context->GetGlobal()->GetValue("calls");
  const CefV8ValueList arguments = {CefV8Value::CreateInt(kCallsPerRun)};
  for (auto _ : state) {
    CefRefPtr<CefV8Value> result = calls->ExecuteFunction(nullptr, arguments);
    if (!result || result->GetIntValue() != kCallsPerRun) state.SkipWithError("the calls did not come back");
  }
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRun,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ExtensionCall);

void BufferToCallback(benchmark::State& state) {
  Page page;
  page.Run("var seen = 0; function onFrame(buffer) { seen += new Uint8Array(buffer)[buffer.byteLength - 1]; }");
  CefRefPtr<CefV8Value> callback = page.context->GetGlobal()->GetValue("onFrame");
  std::vector<unsigned char> frame(kBufferBytes, 1);
  for (auto _ : state) {
    // As a handler does it: a new buffer copied from the frame, on the renderer thread.
    callback->ExecuteFunction(nullptr, {CefV8Value::CreateArrayBufferWithCopy(frame.data(), frame.size())});
  }
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferBytes));
}
BENCHMARK(BufferToCallback);

}  // namespace

BENCHMARK_MAIN();
