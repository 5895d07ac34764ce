#include "src/script_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "duktape.h"

namespace cef_internal {
namespace {

// Every block carries its size in front, for the heap's byte count.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

constexpr std::size_t kHeaderBytes = sizeof(BlockHeader);

// The fatal handler may not return. Duktape raises it only for an error outside every protected
// call, and the layer calls into a heap only through protected calls.
void Fatal(void*, const char* message) {
  std::fprintf(stderr, "script engine: fatal error: %s\n", message ? message : "(none)");
  std::abort();
}

duk_ret_t RunBody(duk_context* ctx, void* udata) {
  (*static_cast<const std::function<void(duk_context*)>*>(udata))(ctx);
  return 0;
}

std::string StringAt(duk_context* ctx, duk_idx_t index) {
  duk_size_t length = 0;
  const char* text = duk_get_lstring(ctx, index, &length);
  return text ? std::string(text, length) : std::string();
}

// Reads what a report needs from the error at the stack top: its text, and where it was raised.
// Runs as a protected call of its own, since a page may have put getters on Error.prototype.
struct Description {
  ScriptError* out;
};

duk_ret_t DescribeTop(duk_context* ctx, void* udata) {
  ScriptError& out = *static_cast<Description*>(udata)->out;
  const duk_idx_t error = duk_get_top_index(ctx);
  if (duk_is_object(ctx, error)) {
    duk_get_prop_string(ctx, error, "lineNumber");
    if (duk_is_number(ctx, -1)) out.line = duk_get_int(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, error, "fileName");
    if (duk_is_string(ctx, -1)) out.source = StringAt(ctx, -1);
    duk_pop(ctx);
  }
  duk_dup(ctx, error);
  out.message = duk_safe_to_string(ctx, -1);
  duk_pop(ctx);
  return 0;
}

}  // namespace

ScriptHeap::ScriptHeap(const ScriptLimits& limits, ConsoleSink console)
    : limits_(limits), console_(std::move(console)), thread_(std::this_thread::get_id()) {}

std::shared_ptr<ScriptHeap> ScriptHeap::Create(const ScriptLimits& limits, ConsoleSink console) {
  std::shared_ptr<ScriptHeap> heap(new ScriptHeap(limits, std::move(console)));
  heap->ctx_ = duk_create_heap(&ScriptHeap::Allocate, &ScriptHeap::Reallocate, &ScriptHeap::Free, heap.get(), &Fatal);
  if (!heap->ctx_) return nullptr;
  return heap;
}

ScriptHeap* ScriptHeap::From(duk_context* ctx) {
  duk_memory_functions functions;
  duk_get_memory_functions(ctx, &functions);
  return static_cast<ScriptHeap*>(functions.udata);
}

ScriptHeap::~ScriptHeap() { Destroy(); }

bool ScriptHeap::usable() const { return std::this_thread::get_id() == thread_ && ctx_ && !closing_; }

void ScriptHeap::Close() {
  if (!ctx_ || std::this_thread::get_id() != thread_) return;
  closing_ = true;
  if (depth_ == 0) Destroy();
}

void ScriptHeap::Destroy() {
  if (!ctx_) return;
  duk_context* ctx = ctx_;
  closing_ = true;
  duk_destroy_heap(ctx);  // runs the finalizers of native functions, which still find natives_
  ctx_ = nullptr;
  {
    std::lock_guard lock(release_mu_);
    accepting_releases_ = false;
    released_.clear();
  }
  natives_.clear();
  window_ = nullptr;
  context_ = nullptr;
}

std::optional<ScriptError> ScriptHeap::Call(const std::function<void(duk_context*)>& body, bool report,
                                            const std::string& source) {
  if (!usable()) return ScriptError{"Error: the page's script context is gone", source, 0};
  // Values handed to C++ callers outlive this call; the heap object must too.
  std::shared_ptr<ScriptHeap> keep_alive = shared_from_this();
  const bool outermost = depth_ == 0;
  if (outermost) {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.run_time_ms);
    timed_out_ = false;
  }
  ++depth_;
  std::function<void(duk_context*)> run = [this, &body](duk_context* ctx) {
    DrainReleases(ctx);
    body(ctx);
  };
  std::optional<ScriptError> error;
  if (duk_safe_call(ctx_, &RunBody, &run, 0, 1) != DUK_EXEC_SUCCESS) error = Describe(ctx_, -1);
  duk_pop(ctx_);
  --depth_;
  if (outermost) {
    if (error && report) {
      Console(ConsoleLine{LOGSEVERITY_ERROR, "Uncaught " + error->message,
                          error->source.empty() ? source : error->source, error->line});
    }
    if (closing_) Destroy();
  }
  return error;
}

ScriptError ScriptHeap::Describe(duk_context* ctx, int index) {
  ScriptError out;
  if (timed_out_) {
    // The budget is still spent, so no script may run to describe the error.
    out.message = "RangeError: execution timeout: the script ran for more than " +
                  std::to_string(limits_.run_time_ms) + " ms and was stopped";
    return out;
  }
  if (!duk_check_stack(ctx, 2)) {
    out.message = "Error";
    return out;
  }
  duk_dup(ctx, index);
  Description description{&out};
  if (duk_safe_call(ctx, &DescribeTop, &description, 1, 1) != DUK_EXEC_SUCCESS && out.message.empty()) {
    out.message = "Error";
  }
  duk_pop(ctx);
  return out;
}

bool ScriptHeap::TimedOut() {
  if (!timed_out_ && depth_ > 0 && std::chrono::steady_clock::now() >= deadline_) timed_out_ = true;
  return timed_out_;
}

uint32_t ScriptHeap::Keep(duk_context* ctx, int index) {
  const duk_idx_t value = duk_normalize_index(ctx, index);
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = next_slot_++;
  }
  duk_push_heap_stash(ctx);
  duk_dup(ctx, value);
  duk_put_prop_index(ctx, -2, slot);
  duk_pop(ctx);
  return slot;
}

void ScriptHeap::PushKept(duk_context* ctx, uint32_t slot) {
  duk_push_heap_stash(ctx);
  duk_get_prop_index(ctx, -1, slot);
  duk_remove(ctx, -2);
}

void ScriptHeap::Release(uint32_t slot) {
  std::lock_guard lock(release_mu_);
  if (accepting_releases_) released_.push_back(slot);
}

void ScriptHeap::DrainReleases(duk_context* ctx) {
  std::vector<uint32_t> slots;
  {
    std::lock_guard lock(release_mu_);
    slots.swap(released_);
  }
  if (slots.empty()) return;
  duk_push_heap_stash(ctx);
  for (uint32_t slot : slots) {
    duk_del_prop_index(ctx, -1, slot);
    free_slots_.push_back(slot);
  }
  duk_pop(ctx);
}

uint32_t ScriptHeap::AddNative(Native native) {
  const uint32_t id = next_native_++;
  natives_.emplace(id, std::move(native));
  return id;
}

const ScriptHeap::Native* ScriptHeap::FindNative(uint32_t id) const {
  auto it = natives_.find(id);
  return it == natives_.end() ? nullptr : &it->second;
}

void ScriptHeap::RemoveNative(uint32_t id) { natives_.erase(id); }

void ScriptHeap::Console(const ConsoleLine& line) const {
  if (console_) console_(line);
}

void* ScriptHeap::Allocate(void* udata, std::size_t size) {
  auto* heap = static_cast<ScriptHeap*>(udata);
  // Refused beyond the limit: Duktape collects garbage and tries again, then throws a RangeError.
  if (size > heap->limits_.heap_bytes || heap->used_bytes_ > heap->limits_.heap_bytes - size) return nullptr;
  auto* block = static_cast<BlockHeader*>(std::malloc(kHeaderBytes + size));
  if (!block) return nullptr;
  block->size = size;
  heap->used_bytes_ += size;
  return reinterpret_cast<unsigned char*>(block) + kHeaderBytes;
}

void* ScriptHeap::Reallocate(void* udata, void* ptr, std::size_t size) {
  if (!ptr) return Allocate(udata, size);
  auto* heap = static_cast<ScriptHeap*>(udata);
  auto* block = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(ptr) - kHeaderBytes);
  const std::size_t old_size = block->size;
  if (size > old_size) {
    const std::size_t grow = size - old_size;
    if (grow > heap->limits_.heap_bytes || heap->used_bytes_ > heap->limits_.heap_bytes - grow) return nullptr;
  }
  auto* moved = static_cast<BlockHeader*>(std::realloc(block, kHeaderBytes + size));
  if (!moved) return nullptr;
  moved->size = size;
  heap->used_bytes_ = heap->used_bytes_ - old_size + size;
  return reinterpret_cast<unsigned char*>(moved) + kHeaderBytes;
}

void ScriptHeap::Free(void* udata, void* ptr) {
  if (!ptr) return;
  auto* heap = static_cast<ScriptHeap*>(udata);
  auto* block = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(ptr) - kHeaderBytes);
  heap->used_bytes_ -= block->size;
  std::free(block);
}

}  // namespace cef_internal

// Duktape's execution interrupt asks this (see duktape/duk_config.h).
extern "C" int quenth_duktape_timed_out(void* heap_udata) {
  return heap_udata && static_cast<cef_internal::ScriptHeap*>(heap_udata)->TimedOut() ? 1 : 0;
}
