// The script engine of one document: a Duktape heap with its limits (bytes of the heap, run
// time of each entry from C++ into script), the values C++ keeps, the native functions bound to
// handlers, and the console the page writes to. Used on the thread that made it only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "include/cef_v8.h"

struct duk_hthread;
typedef struct duk_hthread duk_context;

namespace cef_internal {

inline constexpr std::size_t kDefaultScriptHeapBytes = std::size_t{128} << 20;
inline constexpr int64_t kDefaultScriptRunTimeMs = 5000;

struct ScriptLimits {
  std::size_t heap_bytes = kDefaultScriptHeapBytes;
  // How long one entry from C++ into script (a page script, a timer, a callback) may run.
  int64_t run_time_ms = kDefaultScriptRunTimeMs;
};

// One line of the page's console, UTF-8.
struct ConsoleLine {
  cef_log_severity_t level = LOGSEVERITY_INFO;
  std::string message;
  std::string source;
  int line = 0;
};
using ConsoleSink = std::function<void(const ConsoleLine&)>;

// A script error as a browser shows it: "TypeError: text", where it was raised.
struct ScriptError {
  std::string message;
  std::string source;
  int line = 0;
};

class ScriptWindow;

class ScriptHeap : public std::enable_shared_from_this<ScriptHeap> {
 public:
  // nullptr when Duktape cannot make a heap within the limits.
  static std::shared_ptr<ScriptHeap> Create(const ScriptLimits& limits, ConsoleSink console);
  // The heap of a context handed to one of its native functions.
  static ScriptHeap* From(duk_context* ctx);
  ~ScriptHeap();
  ScriptHeap(const ScriptHeap&) = delete;
  ScriptHeap& operator=(const ScriptHeap&) = delete;

  // Open, and asked on the heap's thread.
  bool usable() const;
  // The document is gone: the heap ends now, or when the script running now returns, and every
  // kept value is invalid from here on.
  void Close();

  // Runs body as a protected call: a script error thrown in it (or by Duktape calls in it) ends
  // the body and is returned. The outermost call into the heap starts the run-time budget and,
  // with `report`, sends an error to the console as "Uncaught <error>" (`source` for errors
  // that carry none).
  std::optional<ScriptError> Call(const std::function<void(duk_context*)>& body, bool report = false,
                                  const std::string& source = std::string());
  // How many calls into the heap are on the stack now.
  int depth() const { return depth_; }

  // In Call bodies: keeps the value at `index` for C++, and pushes a kept value.
  uint32_t Keep(duk_context* ctx, int index);
  void PushKept(duk_context* ctx, uint32_t slot);
  // Any thread: the slot goes at the next call into the heap.
  void Release(uint32_t slot);

  struct Native {
    std::string name;
    CefRefPtr<CefV8Handler> handler;
  };
  uint32_t AddNative(Native native);
  const Native* FindNative(uint32_t id) const;
  void RemoveNative(uint32_t id);

  void Console(const ConsoleLine& line) const;
  void set_window(ScriptWindow* window) { window_ = window; }
  ScriptWindow* window() const { return window_; }
  // The context that owns the heap (not counted: the context closes the heap before it goes).
  void set_context(CefV8Context* context) { context_ = context; }
  CefRefPtr<CefV8Context> context() const { return usable() ? context_ : nullptr; }
  const ScriptLimits& limits() const { return limits_; }

  // Asked by Duktape's execution interrupt: the outermost call has used up its time. Stays true
  // until that call has returned.
  bool TimedOut();
  std::size_t used_bytes() const { return used_bytes_; }

  // Duktape's allocator and fatal handler.
  static void* Allocate(void* udata, std::size_t size);
  static void* Reallocate(void* udata, void* ptr, std::size_t size);
  static void Free(void* udata, void* ptr);

 private:
  ScriptHeap(const ScriptLimits& limits, ConsoleSink console);
  void Destroy();
  void DrainReleases(duk_context* ctx);
  ScriptError Describe(duk_context* ctx, int index);

  const ScriptLimits limits_;
  const ConsoleSink console_;
  const std::thread::id thread_;
  duk_context* ctx_ = nullptr;
  bool closing_ = false;
  int depth_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  bool timed_out_ = false;
  std::size_t used_bytes_ = 0;
  uint32_t next_slot_ = 0;
  std::vector<uint32_t> free_slots_;
  uint32_t next_native_ = 0;
  std::unordered_map<uint32_t, Native> natives_;
  ScriptWindow* window_ = nullptr;
  CefV8Context* context_ = nullptr;

  std::mutex release_mu_;
  bool accepting_releases_ = true;
  std::vector<uint32_t> released_;  // slots let go of since the last call
};

}  // namespace cef_internal
